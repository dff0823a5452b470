/*
 * Compares command-line words with a list of known options. One function finds the first long
 * option missing from the list, another the listed option closest to a mistyped one by edit
 * distance, and a third turns the list into a bash script. They share no state and depend only on
 * their arguments.
 */
#include "option_names.h"

#include <algorithm>

namespace vboard {

std::optional<std::string> unknown_option(const std::vector<std::string>& args, const std::vector<std::string>& known) {
    for (const std::string& arg : args) {
        // A bare "--" and single-dash words are passed over.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
        // Without '=' find gives npos and substr keeps the whole word, so "--until=5s" and
        // "--until" both give "--until".
        std::string name = arg.substr(0, arg.find('='));
        if (std::find(known.begin(), known.end(), name) == known.end()) return name;
    }
    return std::nullopt;
}

namespace {

// Edit distance with adjacent transpositions counted as one edit.
size_t distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost 1 here: "ab" to "ba" would take 2 by substitution.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest_option(const std::string& typed, const std::vector<std::string>& known) {
    std::optional<std::string> best;
    // One more than the largest distance accepted; the strict test below also lets the first of
    // equally near options win.
    size_t best_distance = 3;
    for (const std::string& k : known) {
        size_t d = distance(typed, k);
        if (d < best_distance) best = k, best_distance = d;
    }
    return best;
}

std::string bash_completion(const std::string& program, const std::vector<std::string>& known) {
    std::string words;
    for (const std::string& k : known) words += (words.empty() ? "" : " ") + k;
    std::string fn = "_" + program;
    return "# bash completion for " + program + "\n" + fn +
           "() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           words +
           "' -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F " +
           fn + " " + program + "\n";
}

}  // namespace vboard

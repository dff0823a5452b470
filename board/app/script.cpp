/*
 * Compiles a text script into a list of actions and runs them on a board. parse() splits each line
 * into tokens, finds the command in kCommands and calls its parser, which checks the arguments and
 * returns a closure holding their values, so a malformed line is refused before any command runs.
 * run() then calls the closures in order, and each returns a Step that says whether to go on. They
 * share one Context: the board, the time limit, the console cursor and the text of a failure.
 * run_line() takes the same path for a single command.
 */
#include "script.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "duration.h"
#include "outputs.h"
#include "screenshot.h"
#include "../machine/snapshot_file.h"

namespace vboard {
namespace {

using Step = Script::Step;
using Context = Script::Context;
using Action = std::function<Step(Context&)>;

// One word of a line, with quotes removed and escapes resolved. The quoted mark is kept because
// Args refuses a string where a plain word belongs, and the reverse.
struct Token {
    std::string text;
    bool quoted = false;
};

// Puts the script position in front of the message. Being noreturn, it lets callers such as
// choice() end without a return value.
[[noreturn]] void bad(const std::string& where, const std::string& what) { throw UserError(where + ": " + what); }

// A message as a terminal can show it: control bytes and a byte-order mark,
// which would act on the terminal or not show at all, as escapes.
std::string escape_controls(const std::string& text) {
    static const std::string kBom = "\xEF\xBB\xBF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Tested before the single bytes, since the mark's bytes are no control characters and
        // would be copied. i moves two bytes here and the loop adds the third.
        if (text.compare(i, kBom.size(), kBom) == 0) {
            out += "\\xEF\\xBB\\xBF";
            i += kBom.size() - 1;
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            // High half first, then low: byte 0x1B becomes the four characters \x1B.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The value 0..15, or -1 for any other character, which is how tokenize() finds the end of a \x
// escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a line into words and "quoted strings" with C escapes; stops at '#'.
std::vector<Token> tokenize(const std::string& line, const std::string& where) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // '\r' counts as a blank, so a script with CRLF line ends reads the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Seen only between tokens: in a#b or inside quotes the '#' is ordinary text.
        if (c == '#') break;
        Token t;
        // A plain word runs to the next blank and keeps quotes and backslashes as they stand, so
        // ab"c is one word.
        if (c != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
            out.push_back(t);
            continue;
        }
        // The closing quote ends the token even without a blank after it: "a"b gives two tokens.
        // An empty string "" is a token too.
        t.quoted = true;
        ++i;
        for (;;) {
            if (i >= line.size()) bad(where, "unterminated string");
            c = line[i++];
            if (c == '"') break;
            if (c != '\\') {
                t.text += c;
                continue;
            }
            if (i >= line.size()) bad(where, "unterminated string");
            c = line[i++];
            switch (c) {
                case 'n': t.text += '\n'; break;
                case 'r': t.text += '\r'; break;
                case 't': t.text += '\t'; break;
                case 'a': t.text += '\a'; break;
                case 'b': t.text += '\b'; break;
                case 'f': t.text += '\f'; break;
                case 'v': t.text += '\v'; break;
                case 'e': t.text += '\x1B'; break;
                case '\\':
                case '"':
                case '\'': t.text += c; break;
                // Takes one or two digits and no more, so \x414 is the byte 0x41 followed by the
                // character 4.
                case 'x': {
                    int v = 0, n = 0;
                    while (n < 2 && i < line.size() && hex_digit(line[i]) >= 0) v = v * 16 + hex_digit(line[i++]), ++n;
                    if (n == 0) bad(where, "\\x needs hex digits");
                    t.text += static_cast<char>(v);
                    break;
                }
                default:
                    if (c >= '0' && c <= '7') {
                        // i is already past the first digit; start points back at it so that the
                        // message can show the whole escape.
                        size_t start = i - 1;
                        int v = c - '0', n = 1;
                        // Up to three octal digits: \101 is 64 + 0 + 1 = 65, the letter A, while
                        // \400 is 256 and is refused below.
                        while (n < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7')
                            v = v * 8 + (line[i++] - '0'), ++n;
                        if (v > 0xFF)
                            bad(where,
                                "escape \\" + line.substr(start, i - start) + " is more than a byte (\\377 at most)");
                        t.text += static_cast<char>(v);
                        break;
                    }
                    bad(where, std::string("unknown escape \\") + c);
            }
        }
        out.push_back(t);
    }
    return out;
}

// What a command's parser sees of its line. The accessors index words without a range check: they
// rely on parse() having compared the count with the command's row, and a parser with optional
// words checks the count again before it reads them. script_time points to a local of parse(), so
// no closure may keep it.
struct Args {
    std::string where;
    std::string command;
    std::vector<Token> words;  // after the command
    std::string base_dir;      // where relative file names start
    Cycles* script_time;       // the longest the script's lines so far can take
    const char* usage;         // from the command's row in the table below

    [[noreturn]] void fail(const std::string& what) const { bad(where, command + ": " + what); }
    [[noreturn]] void fail_usage() const { fail(std::string("usage: ") + usage); }
    const std::string& word(size_t i) const {
        // Arguments are indexed from 0 here but numbered from 1 in the messages.
        if (words[i].quoted) fail("argument " + std::to_string(i + 1) + " must not be quoted");
        return words[i].text;
    }
    const std::string& text(size_t i) const {
        if (!words[i].quoted) fail("argument " + std::to_string(i + 1) + " must be a \"quoted string\"");
        return words[i].text;
    }
    // A file name, plain or quoted; a relative one is taken from base_dir.
    std::string path(size_t i) const {
        std::filesystem::path p(words[i].text);
        if (p.empty()) fail("empty file name");
        // For a script in tests/, shot.png becomes tests/shot.png; an absolute name, or any name
        // when base_dir is empty, stays as written.
        return p.is_relative() && !base_dir.empty() ? (std::filesystem::path(base_dir) / p).string() : p.string();
    }
    // Every time a command takes is counted towards the script's total, so
    // that no deadline of a run can wrap the clock.
    Cycles duration(size_t i) const {
        // Call this once for each time on the line: although const, it adds to the script's total
        // through the pointer.
        std::string error;
        auto d = parse_duration(word(i), error);
        if (!d) fail(error);
        // Compares with what is left instead of adding first, so the sum cannot wrap. The total
        // never passes kMaxDuration, which keeps the subtraction from going below zero.
        if (*d > kMaxDuration - *script_time)
            fail("the script's times add up to more than " + std::to_string(kMaxDurationSeconds) + " s");
        *script_time += *d;
        return *d;
    }
    uint32_t number(size_t i) const {
        auto n = parse_number(word(i));
        if (!n) fail("bad number '" + words[i].text + "' (decimal or 0x hex, 32 bits)");
        return *n;
    }
    // The address of a word access, refused where the CPU's access would
    // give a data abort (and, for writes, in ROM).
    uint32_t word_address(size_t i, bool write) const {
        uint32_t a = number(i);
        // A word covers four bytes, so the whole span is tested and not just its first address.
        // This happens while parsing, so a bad address stops the script before its first command.
        if (!decoded(a, 4))
            fail("nothing at " + hex32(a) + ".." + hex32(a + 3) + ": on the board this access is a data abort");
        if (write && in_region(a, 4, kRomBase, kRomSize))
            fail(hex32(a) + " is in the monitor ROM: on the board this write is a data abort");
        return a;
    }
    std::string choice(size_t i, std::initializer_list<const char*> options) const {
        std::string list;
        for (const char* o : options) {
            // The list for the message grows as options fail to match, so it is complete when the
            // loop ends: low|high|float.
            if (word(i) == o) return o;
            list += list.empty() ? "" : "|";
            list += o;
        }
        fail("'" + words[i].text + "' is not one of " + list);
    }
};

// Runs the board until `done` or `deadline`; TimeUp when the script's limit cut it short.
bool run_until(Context& ctx, Cycles deadline, const std::function<bool()>& done, bool& time_up) {
    // Strictly greater: a deadline equal to the limit is reached in full and does not count as cut
    // short.
    time_up = deadline > ctx.limit;
    // The result tells the caller whether `done` was met. A command that only lets time pass gives
    // an empty `done` and looks at time_up instead.
    return ctx.board.run_until(std::min(deadline, ctx.limit), done);
}

// Writes text the way a script string would spell it, so that a newline or control byte from the
// console stays visible on one line of a failure message.
std::string printable(const std::string& s) {
    std::string out;
    // Unsigned, because a signed byte of 0x80 or more would become a negative int and print with
    // extra leading F digits.
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            // Always two digits, the most that tokenize() reads for \x, so a digit that follows is
            // not taken into the escape.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The deadline counts from the moment the action runs, not from parsing. At 4 s with a limit of 5
// s, "wait 2s" stops at 5 s and gives TimeUp.
Action cmd_wait(const Args& a) {
    Cycles d = a.duration(0);
    return [d](Context& ctx) {
        bool time_up;
        run_until(ctx, ctx.board.now() + d, {}, time_up);
        return time_up ? Step::TimeUp : Step::Next;
    };
}

// Searches the console from the cursor on, so text printed before this command still matches if no
// earlier expect-console went past it.
Action cmd_expect_console(const Args& a) {
    std::string text = a.text(0);
    Cycles within = from_ms(1000);
    if (a.words.size() > 1) {
        // The table allows one to three words; two, as in "TEXT" within, are refused here.
        if (a.words.size() != 3 || a.word(1) != "within") a.fail_usage();
        within = a.duration(2);
    }
    return [text, within](Context& ctx) {
        size_t found = std::string::npos;
        // Also leaves the position of the match in `found`, which the code after the run needs.
        auto seen = [&] {
            found = ctx.board.console().find(text, ctx.console_cursor);
            return found != std::string::npos;
        };
        bool time_up;
        // A match counts even when the limit lies before the deadline. A miss is Failed in both
        // cases, never TimeUp; time_up only changes the wording.
        if (run_until(ctx, ctx.board.now() + within, seen, time_up)) {
            // The cursor goes just past the match, not to the end of the console, so later output
            // can still be matched: two characters found at 10 move it to 12.
            ctx.console_cursor = found + text.size();
            return Step::Next;
        }
        ctx.failure = "console did not show \"" + printable(text) + "\" " +
                      (time_up ? std::string("before the end of the run")
                               : "within " + std::to_string(to_seconds(within)) + " s") +
                      "; it showed \"" + printable(ctx.board.console().substr(ctx.console_cursor)) + "\"";
        return Step::Failed;
    };
}

// An action that gives the board one input from outside, as Board::input
// takes it (a debugger's history keeps it to apply again).
Action input_action(std::function<void(Board&)> apply) {
    return [apply = std::move(apply)](Context& ctx) {
        // The inner closure copies `apply` and refers to the board, not to ctx, so it may be kept
        // after both the action and its Context are gone.
        ctx.board.input([&b = ctx.board, apply] { apply(b); });
        return Step::Next;
    };
}

Action cmd_pin(const Args& a) {
    const std::string& name = a.word(0);
    // The length is tested first, so that both characters can be indexed and at least one digit
    // follows them.
    if (name.size() < 3 || name[0] != 'P' || name[1] < 'A' || name[1] > 'G')
        a.fail("bad pin '" + name + "' (e.g. PG0)");
    std::string digits = name.substr(2);
    // Digits only, because parse_number also takes 0x hex and PG0x1 would otherwise pass for a pin
    // number.
    auto pin = digits.find_first_not_of("0123456789") == std::string::npos ? parse_number(digits) : std::nullopt;
    // Relies on Port's values following the letters from A as 0, which makes G 6.
    Port port = static_cast<Port>(name[1] - 'A');
    // The number of pins differs by port, so the limit comes from the port. A missing number is
    // caught first, before it is read.
    if (!pin || *pin >= static_cast<uint32_t>(IoPorts::pin_count(port)))
        a.fail("port " + std::string(1, name[1]) + " has no pin '" + name.substr(2) + "'");
    std::string level = a.choice(1, {"low", "high", "float"});
    Drive d = level == "low" ? Drive::Low : level == "high" ? Drive::High : Drive::Float;
    int n = static_cast<int>(*pin);
    return input_action([port, n, d](Board& b) { b.ports().drive(port, n, d); });
}

Action cmd_send(const Args& a) {
    std::string text = a.text(0);
    // Only hands the text over; a wait or an expect-console after it gives the firmware time to
    // read it.
    return input_action([text](Board& b) { b.uart0().host_send(text); });
}

Action cmd_expect_led(const Args& a) {
    bool left = a.choice(0, {"left", "right"}) == "left";
    bool on = a.choice(1, {"on", "off"}) == "on";
    // Looks at the LED once and lets no time pass, so a script must wait first for a change it
    // expects.
    return [left, on](Context& ctx) {
        bool lit = ctx.board.leds().lit(left ? Leds::Which::Left : Leds::Which::Right);
        if (lit == on) return Step::Next;
        ctx.failure = std::string(left ? "left" : "right") + " LED is " + (lit ? "on" : "off");
        return Step::Failed;
    };
}

Action cmd_read32(const Args& a) {
    uint32_t addr = a.word_address(0, false);
    return [addr](Context& ctx) {
        // Standard error, because standard output carries the console's bytes.
        std::fprintf(stderr, "%s = %s\n", hex32(addr).c_str(), hex32(ctx.board.read32(addr)).c_str());
        return Step::Next;
    };
}

Action cmd_write32(const Args& a) {
    // Asking for a write address makes word_address() refuse the monitor ROM too, which the two
    // reading commands accept.
    uint32_t addr = a.word_address(0, true), value = a.number(1);
    return [addr, value](Context& ctx) {
        ctx.board.write32(addr, value);
        return Step::Next;
    };
}

Action cmd_expect32(const Args& a) {
    uint32_t addr = a.word_address(0, false), value = a.number(1), mask = 0xFFFFFFFF;
    if (a.words.size() > 2) {
        // Three words, a mask keyword without its value, fall within the table's range and are
        // refused here.
        if (a.words.size() != 4 || a.word(2) != "mask") a.fail_usage();
        mask = a.number(3);
    }
    return [addr, value, mask](Context& ctx) {
        uint32_t got = ctx.board.read32(addr);
        // Both sides are masked, so bits of the expected value outside the mask do not matter:
        // 0x1234 matches 0xFF34 under mask 0xFF.
        if ((got & mask) == (value & mask)) return Step::Next;
        ctx.failure = hex32(addr) + " reads " + hex32(got) + ", expected " + hex32(value) +
                      (mask != 0xFFFFFFFF ? " under mask " + hex32(mask) : "");
        return Step::Failed;
    };
}

// A key by the name printed on it: 0..9, A..F.
int key_code(const Args& a, size_t i) {
    const std::string& name = a.word(i);
    // Only a one-character name is looked up, so "10" is refused rather than taken as key 1.
    int code = name.size() == 1 ? Keypad::code_of(name[0]) : -1;
    if (code < 0) a.fail("no key '" + name + "' on the keypad (0..9, A..F)");
    return code;
}

Action cmd_press(const Args& a) {
    int code = key_code(a, 0);
    return input_action([code](Board& b) { b.keypad().press(code); });
}

Action cmd_release(const Args& a) {
    int code = key_code(a, 0);
    return input_action([code](Board& b) { b.keypad().release(code); });
}

// A tap's hold: `for TIME` after the first `at` words, 100 ms without it.
Cycles hold_time(const Args& a, size_t at) {
    // `at` is the number of words before the optional part: 1 for tap, 2 for tap-screen.
    if (a.words.size() == at) return from_ms(100);
    // "tap 5 for" has two words, neither 1 nor 3, and ends in the usage message. The count is
    // tested before word(at), which must exist.
    if (a.words.size() != at + 2 || a.word(at) != "for") a.fail_usage();
    return a.duration(at + 1);
}

// Holds whatever the input `down` pressed for `hold`, then lets the input `up` lift it.
Step hold_for(Context& ctx, Cycles hold, const std::function<void()>& down, const std::function<void()>& up) {
    // Both the press and the lift go through Board::input, like the inputs of input_action().
    ctx.board.input(down);
    bool time_up;
    run_until(ctx, ctx.board.now() + hold, {}, time_up);
    // The lift follows even when the limit cut the hold short, so a tap does not leave the key or
    // the stylus down.
    ctx.board.input(up);
    return time_up ? Step::TimeUp : Step::Next;
}

Action cmd_tap(const Args& a) {
    int code = key_code(a, 0);
    Cycles hold = hold_time(a, 1);
    return [code, hold](Context& ctx) {
        // The closures take the board and the key code but not ctx, since an input may be kept
        // longer than the Context lives.
        return hold_for(
            ctx, hold, [&b = ctx.board, code] { b.keypad().press(code); },
            [&b = ctx.board, code] { b.keypad().release(code); });
    };
}

Action cmd_button(const Args& a) {
    // choice() lets only "1" and "2" through, so whatever is not "1" is button 2.
    int button = a.choice(0, {"1", "2"}) == "1" ? 1 : 2;
    bool down = a.choice(1, {"press", "release"}) == "press";
    return input_action([button, down](Board& b) {
        if (down)
            b.buttons().press(button);
        else
            b.buttons().release(button);
    });
}

// A screen pixel for the touch panel: column 0..319, row 0..239.
struct ScreenPoint {
    int column, row;
};

ScreenPoint screen_point(const Args& a, size_t i) {
    uint32_t column = a.number(i), row = a.number(i + 1);
    // Both values are unsigned, so one upper bound each is enough, and once they pass it the casts
    // to int below keep their value.
    if (column >= static_cast<uint32_t>(TouchPanel::kColumns) || row >= static_cast<uint32_t>(TouchPanel::kRows))
        a.fail("(" + a.words[i].text + ", " + a.words[i + 1].text + ") is off the screen (columns 0.." +
               std::to_string(TouchPanel::kColumns - 1) + ", rows 0.." + std::to_string(TouchPanel::kRows - 1) + ")");
    return {static_cast<int>(column), static_cast<int>(row)};
}

Action cmd_touch(const Args& a) {
    ScreenPoint p = screen_point(a, 0);
    return input_action([p](Board& b) { b.touch_panel().touch(p.column, p.row); });
}

Action cmd_move(const Args& a) {
    ScreenPoint p = screen_point(a, 0);
    return input_action([p](Board& b) { b.touch_panel().move(p.column, p.row); });
}

Action cmd_untouch(const Args&) {
    return input_action([](Board& b) { b.touch_panel().untouch(); });
}

Action cmd_tap_screen(const Args& a) {
    ScreenPoint p = screen_point(a, 0);
    // The optional hold comes after the two coordinates.
    Cycles hold = hold_time(a, 2);
    return [p, hold](Context& ctx) {
        return hold_for(
            ctx, hold, [&b = ctx.board, p] { b.touch_panel().touch(p.column, p.row); },
            [&b = ctx.board] { b.touch_panel().untouch(); });
    };
}

// A file the command writes: one that cannot be written is found out
// before the run, not after the part of it that came first.
std::string output_path(const Args& a, const char* command) {
    std::string file = a.path(0);
    try {
        // The last argument asks for a regular file or a new one, because these commands replace
        // the file whole.
        check_output_path(command, file, true);
    } catch (const UserError& e) {
        // The message already begins with the command's name, so only the position is added;
        // fail() would name the command twice.
        bad(a.where, e.what());
    }
    return file;
}

Action cmd_screenshot(const Args& a) {
    std::string file = output_path(a, "screenshot");
    return [file](Context& ctx) {
        // A failed save throws UserError, to which run() adds the script position.
        save_png(file, panel_picture(ctx.board.panel()));
        return Step::Next;
    };
}

// The stored picture is read when the command runs, so that an earlier
// screenshot command of the same script can have written it.
Action cmd_expect_screen(const Args& a) {
    std::string file = a.path(0);
    return [file](Context& ctx) {
        // An empty text means a match, so the failure text is also the result. A stored picture
        // that cannot be read or has the wrong size throws instead, which ends the run as an error
        // and not as a failed expectation.
        ctx.failure = screen_mismatch(ctx.board.panel(), file);
        return ctx.failure.empty() ? Step::Next : Step::Failed;
    };
}

// The board's reset button (the chip restarts, memory keeps its contents)
// and a power cycle (memory is lost; the RTC's battery keeps it counting).
Action cmd_reset(const Args&) {
    return [](Context& ctx) {
        // The console cursor stays where it is, here and in power-cycle, so an expect-console that
        // follows searches on from the last match.
        ctx.board.reset();
        return Step::Next;
    };
}

Action cmd_power_cycle(const Args&) {
    return [](Context& ctx) {
        ctx.board.power_on();
        return Step::Next;
    };
}

// Bytes as two hex digits each: "01 A2 FF".
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        // The blank goes before each byte but the first, so there is none at either end.
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

Action cmd_expect_eeprom(const Args& a) {
    uint32_t offset = a.number(0);
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < a.words.size(); ++i) {
        uint32_t b = a.number(i);
        // Tested before the cast, which would turn 0x101 into 1.
        if (b > 0xFF) a.fail("'" + a.words[i].text + "' is not a byte (0..255)");
        bytes.push_back(static_cast<uint8_t>(b));
    }
    // The offset is tested first because kSize - offset would wrap for a larger one. Of 512 bytes,
    // offset 510 leaves room for two; a third is refused.
    if (offset >= At24c04::kSize || bytes.size() > At24c04::kSize - offset)
        a.fail(std::to_string(bytes.size()) + " bytes at offset " + a.words[0].text +
               " go beyond the EEPROM's 512 bytes (offsets 0..0x1FF)");
    return [offset, bytes](Context& ctx) {
        auto content = ctx.board.eeprom().content().subspan(offset, bytes.size());
        // Copied into a vector so that it can be compared with the expected bytes and printed by
        // hex_bytes().
        std::vector<uint8_t> found(content.begin(), content.end());
        if (found == bytes) return Step::Next;
        char at[16];
        std::snprintf(at, sizeof at, "0x%03X", offset);
        ctx.failure =
            std::string("EEPROM bytes at ") + at + ": found " + hex_bytes(found) + ", expected " + hex_bytes(bytes);
        return Step::Failed;
    };
}

// A snapshot of the whole board, and a return to one: the run goes on from
// the moment it was taken, as it went on then.
Action cmd_save_state(const Args& a) {
    std::string file = output_path(a, "save-state");
    return [file](Context& ctx) {
        // Taken between two commands, with the board standing still at the end of the previous
        // one.
        save_snapshot_file(ctx.board, file);
        return Step::Next;
    };
}

// The file is read when the command runs, so that an earlier save-state of
// the same script can have written it. What the console had shown by the
// snapshot's moment counts as matched.
Action cmd_load_state(const Args& a) {
    std::string file = a.path(0);
    return [file](Context& ctx) {
        load_snapshot_file(ctx.board, file);
        // Read after the load, when the console holds the snapshot's text; the old cursor counted
        // positions in the text before it.
        ctx.console_cursor = ctx.board.console().size();
        return Step::Next;
    };
}

Action cmd_quit(const Args&) {
    return [](Context&) { return Step::Quit; };
}

// Every command: its usage (the words after it, checked before the command
// parses them), what it does, and its parser. `vboard --help-script` prints
// this table, so the help is always the language the parser takes.
struct CommandRow {
    const char* name;
    const char* usage;
    // The command's own name is not counted.
    size_t min_words, max_words;
    const char* what;
    Action (*parse)(const Args&);
};
// No upper limit on the words; the command that uses it bounds them by the size of the EEPROM.
constexpr size_t kAny = SIZE_MAX;

// The parser, help() and words() all read this table, so a new row is enough to make a command
// known to each of them. min_words and max_words must cover every index the row's parser uses
// unchecked.
constexpr CommandRow kCommands[] = {
    {"wait", "wait TIME", 1, 1, "let the board run for TIME", cmd_wait},
    {"expect-console", "expect-console \"TEXT\" [within TIME]", 1, 3,
     "wait (default 1s) until TEXT has appeared on the console since the previous matched expect-console",
     cmd_expect_console},
    {"send", "send \"TEXT\"", 1, 1,
     "type TEXT into UART0's receive line, back to back at the console terminal's setting", cmd_send},
    {"pin", "pin PXn low|high|float", 2, 2, "drive an input pin from outside the chip, as a jumper wire would",
     cmd_pin},
    {"press", "press KEY", 1, 1, "press a key of the keypad (0..9, A..F); several may be held at once", cmd_press},
    {"release", "release KEY", 1, 1, "release a key of the keypad", cmd_release},
    {"tap", "tap KEY [for TIME]", 1, 3, "press KEY, hold it (default 100ms), release it", cmd_tap},
    {"button", "button 1|2 press|release", 2, 2, "the push button on PG6 (1) or PG7 (2)", cmd_button},
    {"touch", "touch X Y", 2, 2, "press the touch panel at screen column X (0..319) and row Y (0..239)", cmd_touch},
    {"move", "move X Y", 2, 2, "slide the stylus there (while pressed, the press follows; lifted, it only moves)",
     cmd_move},
    {"untouch", "untouch", 0, 0, "lift the stylus off the touch panel", cmd_untouch},
    {"tap-screen", "tap-screen X Y [for TIME]", 2, 4, "touch at (X, Y), hold (default 100ms), lift", cmd_tap_screen},
    {"expect-led", "expect-led left|right on|off", 2, 2, "check an LED", cmd_expect_led},
    {"screenshot", "screenshot FILE.png", 1, 1, "write what the panel shows now", cmd_screenshot},
    {"expect-screen", "expect-screen FILE.png", 1, 1,
     "compare the panel with a picture; a difference fails and writes FILE.actual.png and FILE.diff.png beside it",
     cmd_expect_screen},
    {"read32", "read32 ADDR", 1, 1, "print 0xADDRESS = 0xVALUE on standard error", cmd_read32},
    {"write32", "write32 ADDR VALUE", 2, 2, "write a word, as a debugger would", cmd_write32},
    {"expect32", "expect32 ADDR VALUE [mask MASK]", 2, 4, "check a word", cmd_expect32},
    {"reset", "reset", 0, 0, "press the board's reset button: the chip restarts, SDRAM keeps its contents", cmd_reset},
    {"power-cycle", "power-cycle", 0, 0, "switch the board off and on: SDRAM is lost, the RTC keeps counting",
     cmd_power_cycle},
    {"expect-eeprom", "expect-eeprom OFFSET BYTE...", 2, kAny,
     "check bytes of the EEPROM's content from chip address OFFSET (0..511)", cmd_expect_eeprom},
    {"save-state", "save-state FILE", 1, 1, "write a snapshot of the whole board to FILE", cmd_save_state},
    {"load-state", "load-state FILE", 1, 1,
     "go back (or on) to the moment a snapshot of this image was taken, and run on from there", cmd_load_state},
    {"quit", "quit", 0, 0, "end the run now", cmd_quit},
};

// The name must match exactly, case included. The pointer leads into the constant table and stays
// valid; null means no such command.
const CommandRow* find_command(const std::string& name) {
    for (const CommandRow& row : kCommands)
        if (name == row.name) return &row;
    return nullptr;
}

}  // namespace

Script Script::load(const std::string& path) {
    std::error_code ec;
    // The form with an error code reports false instead of throwing a filesystem error, so the
    // user gets one of the messages below.
    if (!std::filesystem::is_regular_file(path, ec))
        throw UserError(path + ": cannot open the script file: " +
                        (std::filesystem::exists(path, ec) ? "not a file" : "no such file"));
    std::ifstream in(path);
    if (!in) throw UserError(path + ": cannot open the script file: " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    // The script's own folder becomes the start of its relative file names; a script named without
    // a folder gives an empty one, which leaves them as written.
    return parse(ss.str(), path, std::filesystem::path(path).parent_path().string());
}

std::string Script::run_line(Board& board, const std::string& line, Cycles limit) {
    Script s = parse(line, "monitor");
    // A blank line or a lone comment gives no command and is refused as well.
    if (s.commands_.size() != 1) throw UserError("monitor: one command of the script language, please");
    // The cursor starts at the console's end, so expect-console here matches only output that
    // comes after the command was typed; run() starts at 0.
    Context ctx{board, limit, board.console().size(), {}};
    char now[64];
    switch (s.commands_[0].run(ctx)) {
        case Step::Next: break;
        case Step::Quit: throw UserError("monitor: quit ends a script; kill ends the run");
        case Step::TimeUp: return "the run's time limit came first\n";
        // A failed expectation is an answer to the person typing and leaves the run going, so it
        // is returned as text and not thrown.
        case Step::Failed: return "expectation failed: " + ctx.failure + "\n";
    }
    std::snprintf(now, sizeof now, "done at %.6f s\n", to_seconds(board.now()));
    return now;
}

std::vector<std::string> Script::words() {
    std::vector<std::string> out;
    for (const CommandRow& row : kCommands) out.push_back(row.name);
    // Sorted by name, unlike help(), which keeps the table's order.
    std::sort(out.begin(), out.end());
    return out;
}

Script Script::parse(const std::string& text, const std::string& name, const std::string& base_dir) {
    Script s;
    // One total for all the lines, which Args::duration() adds to through the pointer it is given.
    Cycles script_time = 0;
    std::istringstream in(text);
    std::string line;
    // Counts from 1 and includes blank and comment lines, so the number in a message is the line's
    // place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = name + ":" + std::to_string(number);
        try {
            std::vector<Token> tokens = tokenize(line, where);
            if (tokens.empty()) continue;
            if (tokens[0].quoted) bad(where, "a line starts with a command, not a string");
            const CommandRow* row = find_command(tokens[0].text);
            if (!row) bad(where, "unknown command '" + tokens[0].text + "'");
            Args args{where, tokens[0].text, {tokens.begin() + 1, tokens.end()}, base_dir, &script_time, row->usage};
            // Must come before the row's parser, which indexes its words without checking that
            // they exist.
            if (args.words.size() < row->min_words || args.words.size() > row->max_words) args.fail_usage();
            s.commands_.push_back({where, row->parse(args)});
        } catch (const UserError& e) {
            // Messages quote words from the script, so escaping them here covers what the
            // tokenizer and the command parsers throw. The first mistake ends parsing and no
            // partial script is returned.
            throw UserError(escape_controls(e.what()));
        }
    }
    return s;
}

std::string Script::help() {
    std::string out;
    for (const CommandRow& row : kCommands) out += std::string(row.usage) + "\n    " + row.what + "\n";
    return out;
}

Script::Result Script::run(Board& board, Cycles limit) const {
    // All that changes during a run is in this Context, so the script itself stays const. With the
    // cursor at 0, console output from before the first command can still be matched.
    Context ctx{board, limit, 0, {}};
    for (const Command& c : commands_) {
        Step step;
        try {
            step = c.run(ctx);
        } catch (const UserError& e) {
            // An action throws for trouble such as an unreadable file. It goes on to the caller
            // with the line's position added, while a failed expectation is printed below and
            // returned as a Result.
            throw UserError(c.where + ": " + e.what());
        }
        switch (step) {
            case Step::Next: break;
            case Step::Quit: return Result::Quit;
            case Step::TimeUp: return Result::TimeUp;
            case Step::Failed:
                std::fprintf(stderr, "%s: expectation failed: %s\n", c.where.c_str(), ctx.failure.c_str());
                return Result::Failed;
        }
    }
    // Reached when every command gave Next, and at once for a script without commands.
    return Result::Completed;
}

}  // namespace vboard

// Labels drawn with a TrueType font of the system (DejaVu Sans). Rendered
// words are kept as textures, as the same few labels are drawn every frame.
// Without the font the window works without words, and notice() says so.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>

namespace vboard::window {

class Text {
public:
    enum class Size { Small, Normal, Large };
    enum class Align { Left, Centre };

    explicit Text(SDL_Renderer* renderer);
    ~Text();
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Opens the fonts for the window's scale.
    void set_scale(int scale);
    // Draws `text` with its top at y, starting at x or centred on it. A text
    // that changes from frame to frame is not kept (`keep` false).
    void draw(const std::string& text, int x, int y, Size size, SDL_Color colour, Align align = Align::Left,
              bool keep = true);
    int height(Size size) const;
    const std::string& notice() const { return notice_; }

private:
    void close_fonts();
    void clear_cache();
    SDL_Texture* render(TTF_Font* font, const std::string& text, SDL_Color colour);

    SDL_Renderer* renderer_;
    std::string font_path_, notice_;
    bool ttf_ = false;
    TTF_Font* fonts_[3] = {};
    std::map<std::tuple<std::string, int, uint32_t>, SDL_Texture*> cache_;
};

}  // namespace vboard::window

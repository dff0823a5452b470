/*
 * Finds a font file, opens it in three sizes for the current scale and draws strings through SDL
 * textures. The constructor only looks for the file and starts SDL_ttf; set_scale has to run
 * before draw shows anything. Whatever fails leaves a null font and a notice, and draw and height
 * then do nothing or give 0.
 */
#include "text.h"

#include <unistd.h>

namespace vboard::window {

namespace {
// Tried in this order; the first readable file is used.
const char* const kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
constexpr int kPointSizes[] = {6, 8, 16};  // at scale 1
}  // namespace

Text::Text(SDL_Renderer* renderer) : renderer_(renderer) {
    for (const char* path : kFontPaths)
        if (access(path, R_OK) == 0) {
            font_path_ = path;
            break;
        }
    if (font_path_.empty()) {
        notice_ = "no labels: DejaVu Sans is not installed (fonts-dejavu-core)";
        return;
    }
    if (TTF_Init() != 0) {
        notice_ = std::string("no labels: ") + TTF_GetError();
        return;
    }
    // Set only once TTF_Init has succeeded, so that the destructor's TTF_Quit has a start to
    // match.
    ttf_ = true;
}

Text::~Text() {
    // Fonts must be closed while SDL_ttf is still running.
    close_fonts();
    if (ttf_) TTF_Quit();
}

void Text::clear_cache() {
    for (auto& [key, texture] : cache_) SDL_DestroyTexture(texture);
    cache_.clear();
}

void Text::close_fonts() {
    clear_cache();
    for (TTF_Font*& f : fonts_) {
        if (f) TTF_CloseFont(f);
        f = nullptr;
    }
}

void Text::set_scale(int scale) {
    // The cache key does not include the scale, so labels kept from the old scale would otherwise
    // be drawn at the old size.
    close_fonts();
    if (!ttf_) return;
    for (int i = 0; i < 3; ++i) {
        fonts_[i] = TTF_OpenFont(font_path_.c_str(), kPointSizes[i] * scale);
        if (!fonts_[i]) notice_ = font_path_ + ": " + TTF_GetError();
    }
}

int Text::height(Size size) const {
    TTF_Font* f = fonts_[static_cast<int>(size)];
    return f ? TTF_FontHeight(f) : 0;
}

SDL_Texture* Text::render(TTF_Font* font, const std::string& text, SDL_Color colour) {
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    if (!surface) return nullptr;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
    return texture;
}

void Text::draw(const std::string& text, int x, int y, Size size, SDL_Color colour, Align align, bool keep) {
    TTF_Font* font = fonts_[static_cast<int>(size)];
    if (!font || text.empty()) return;
    SDL_Texture* texture = nullptr;
    if (keep) {
        // The colour is packed into one integer because SDL_Color has no ordering for the map's
        // key.
        uint32_t rgba = uint32_t(colour.r) << 24 | uint32_t(colour.g) << 16 | uint32_t(colour.b) << 8 | colour.a;
        auto key = std::tuple{text, static_cast<int>(size), rgba};
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            // Limits the textures held: the whole cache is emptied once it has 257 entries, and
            // labels still in use are rendered again when next drawn.
            if (cache_.size() > 256) clear_cache();
            texture = render(font, text, colour);
            if (!texture) return;
            cache_.emplace(key, texture);
        } else {
            texture = it->second;
        }
    } else {
        texture = render(font, text, colour);
        if (!texture) return;
    }
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    SDL_Rect to{align == Align::Centre ? x - w / 2 : x, y, w, h};
    SDL_RenderCopy(renderer_, texture, nullptr, &to);
    // A kept texture belongs to the cache, and clear_cache destroys it; this one has no other
    // owner.
    if (!keep) SDL_DestroyTexture(texture);
}

}  // namespace vboard::window

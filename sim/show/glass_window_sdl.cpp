#include "show/glass_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {

// The display libraries SDL tries write their own complaints to stderr (the
// Wayland client about XDG_RUNTIME_DIR, for one); SDL_GetError says what
// matters. Holds stderr on /dev/null while it lives.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(2))
    {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_;
};

// The zoom a whole glass fits at in w x h screen pixels; at least 1.
int fitting_zoom(int w, int h) { return std::max(1, std::min(w / glass_width, h / glass_height)); }

class SdlWindow final : public GlassWindow {
  public:
    ~SdlWindow() override
    {
        if (texture_)
            SDL_DestroyTexture(texture_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    bool init(int zoom, std::string &error)
    {
        const QuietStderr quiet;
        // SIGINT and SIGTERM are quarnel-sim's: they end the run with its outputs.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        // SDL falls back to drivers that show nothing; a window nobody sees is no window.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev" || driver.empty()) {
            error = "no display (SDL video driver '" + driver + "')";
            return false;
        }
        // Whole zooms of square pixels: no smoothing.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        window_ = SDL_CreateWindow("quarnel-sim", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   glass_width * zoom, glass_height * zoom, SDL_WINDOW_RESIZABLE);
        if (window_) {
            SDL_SetWindowMinimumSize(window_, glass_width, glass_height);
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
        }
        if (renderer_)
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                         SDL_TEXTUREACCESS_STREAMING, glass_width, glass_height);
        if (!texture_) {
            error = SDL_GetError();
            return false;
        }
        zoom_ = zoom;
        show(
            Image{glass_width, glass_height, std::vector<uint8_t>(glass_width * glass_height * 3)});
        return true;
    }

    void show(const Image &glass) override
    {
        SDL_UpdateTexture(texture_, nullptr, glass.rgb.data(), glass.width * 3);
        present();
    }

    void set_title(const std::string &title) override
    {
        if (title == title_)
            return;
        title_ = title;
        SDL_SetWindowTitle(window_, title.c_str());
    }

    Input events(int wait_ms) override
    {
        Input in;
        bool redraw = false;
        SDL_Event e;
        for (int got = SDL_WaitEventTimeout(&e, wait_ms); got; got = SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                in.closed = true;
            else if (e.type == SDL_WINDOWEVENT)
                redraw = true; // resized, exposed, shown: draw again at the size it has
            else if (e.type == SDL_KEYDOWN)
                key(e.key, in);
        }
        if (redraw)
            present();
        return in;
    }

    int zoom() const override { return zoom_; }

  private:
    void key(const SDL_KeyboardEvent &k, Input &in)
    {
        switch (k.keysym.sym) {
        case SDLK_1:
        case SDLK_2:
        case SDLK_3:
        case SDLK_4: set_zoom(k.keysym.sym - SDLK_0); break;
        case SDLK_KP_1:
        case SDLK_KP_2:
        case SDLK_KP_3:
        case SDLK_KP_4: set_zoom(k.keysym.sym - SDLK_KP_1 + 1); break;
        case SDLK_PLUS:
        case SDLK_EQUALS: // + without shift on many layouts
        case SDLK_KP_PLUS: set_zoom(zoom_ + 1); break;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: set_zoom(zoom_ - 1); break;
        case SDLK_SPACE:
        case SDLK_p:
            if (!k.repeat)
                in.pause = !in.pause;
            break;
        case SDLK_q:
        case SDLK_ESCAPE: in.closed = true; break;
        default: break;
        }
    }

    // The window takes the glass's size at that zoom; the picture is drawn
    // again when the resize arrives.
    void set_zoom(int zoom)
    {
        zoom = std::clamp(zoom, 1, max_window_zoom);
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(window_);
        SDL_SetWindowSize(window_, glass_width * zoom, glass_height * zoom);
    }

    // The glass at the largest whole zoom the window holds, centred on a
    // dark surround.
    void present()
    {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        zoom_ = fitting_zoom(w, h);
        const SDL_Rect glass{(w - glass_width * zoom_) / 2, (h - glass_height * zoom_) / 2,
                             glass_width * zoom_, glass_height * zoom_};
        SDL_SetRenderDrawColor(renderer_, 32, 32, 32, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &glass);
        SDL_RenderPresent(renderer_);
    }

    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    std::string title_;
    int zoom_ = 1;
};

} // namespace

std::unique_ptr<GlassWindow> GlassWindow::open(int zoom, std::string &error)
{
    auto w = std::make_unique<SdlWindow>();
    if (!w->init(zoom, error))
        return nullptr;
    return w;
}

} // namespace sim

// Scene objects: boxes, labels and free-drawn shapes on the display's three
// layers (active screen, top layer, system layer). Every change marks the
// object's old and new areas for redrawing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw.h"
#include "font.h"

namespace standin {

class Layer;

class Object {
  public:
    Object(Layer &layer, const lv_area_t &area) : layer_(layer), area_(area) {}
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    // In layer coordinates (a scrolled layer shifts them on the display).
    const lv_area_t &area() const { return area_; }
    void set_area(const lv_area_t &a);
    void set_pos(lv_coord_t x, lv_coord_t y);
    bool hidden() const { return hidden_; }
    void set_hidden(bool hidden);
    void invalidate() const;

    // `on_disp` is the object's area on the display.
    virtual void draw(Canvas &c, const lv_area_t &on_disp) const = 0;

  protected:
    // Sets the area without marking anything: for constructors.
    void init_area(const lv_area_t &a) { area_ = a; }

    Layer &layer_;

  private:
    lv_area_t area_;
    bool hidden_ = false;
};

class Box : public Object {
  public:
    Box(Layer &layer, const lv_area_t &area, lv_color_t color, lv_coord_t radius = 0,
        lv_opa_t opa = 255)
        : Object(layer, area), color_(color), radius_(radius), opa_(opa)
    {
    }
    void set_color(lv_color_t color);
    void draw(Canvas &c, const lv_area_t &on_disp) const override;

  private:
    lv_color_t color_;
    lv_coord_t radius_;
    lv_opa_t opa_;
};

// Sizes itself to its text plus padding. The anchor point stays put when the
// text changes: x is the left edge, the middle or the right edge by the
// alignment, y the top edge (or the bottom edge when anchored at the bottom).
class Label : public Object {
  public:
    Label(Layer &layer, lv_coord_t x, lv_coord_t y, const char *text, lv_color_t color,
          lv_coord_t scale = 1, TextAlign align = TextAlign::left);
    const std::string &text() const { return text_; }
    void set_text(const char *text);
    void set_color(lv_color_t color);
    void set_bg(lv_color_t color, lv_opa_t opa, lv_coord_t pad);
    void set_anchor_bottom(bool bottom);
    void draw(Canvas &c, const lv_area_t &on_disp) const override;

  private:
    lv_area_t placed() const;

    std::string text_;
    lv_coord_t ax_, ay_;
    lv_color_t color_;
    lv_coord_t scale_;
    TextAlign align_;
    bool bottom_ = false;
    lv_color_t bg_{};
    lv_opa_t bg_opa_ = 0;
    lv_coord_t pad_ = 0;
};

// Drawn by a function of its owner's, e.g. an icon or a spectrum.
class Shape : public Object {
  public:
    using DrawFn = std::function<void(Canvas &, const lv_area_t &)>;
    Shape(Layer &layer, const lv_area_t &area, DrawFn fn) : Object(layer, area), fn_(std::move(fn))
    {
    }
    void draw(Canvas &c, const lv_area_t &on_disp) const override { fn_(c, on_disp); }

  private:
    DrawFn fn_;
};

class Layer {
  public:
    Layer(lv_color_t bg, lv_opa_t bg_opa) : bg_(bg), bg_opa_(bg_opa) {}

    template <class T, class... Args> T &add(Args &&...args)
    {
        auto obj = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T &ref = *obj;
        objects_.push_back(std::move(obj));
        ref.invalidate();
        return ref;
    }
    void remove(const Object &obj);
    // Bottom to top.
    const std::vector<std::unique_ptr<Object>> &objects() const { return objects_; }
    // Drops every object and sets a new background: a new screen.
    void clear(lv_color_t bg, lv_opa_t bg_opa);

    void set_bg(lv_color_t bg, lv_opa_t bg_opa);
    // Opacity of the whole layer, background and objects.
    void set_opa(lv_opa_t opa);
    lv_coord_t scroll_y() const { return scroll_y_; }
    void set_scroll_y(lv_coord_t y);

    // In layer coordinates.
    void invalidate(const lv_area_t &area) const;
    void invalidate_all() const;
    // Renders what of the layer lies in the canvas' clip.
    void draw(Canvas &c) const;

  private:
    std::vector<std::unique_ptr<Object>> objects_;
    lv_color_t bg_;
    lv_opa_t bg_opa_;
    lv_opa_t opa_ = 255;
    lv_coord_t scroll_y_ = 0;
};

} // namespace standin

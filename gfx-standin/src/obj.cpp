/*
 * Keeps a layer's objects and turns their changes into areas to redraw. An object's mark goes
 * through its layer, which shifts the area by the scroll offset and hands it to invalidate_area;
 * the pixels follow later, when the layer's draw is called with a canvas. Objects hold layer
 * coordinates throughout, and the layer owns them, so a reference to one ends when it is removed
 * or the layer is cleared.
 */
#include "obj.h"

#include <algorithm>

#include "disp.h"
#include "refr.h"

namespace standin {

void Object::set_area(const lv_area_t &a)
{
    if (a.x1 == area_.x1 && a.y1 == area_.y1 && a.x2 == area_.x2 && a.y2 == area_.y2)
        return;
    // A small move marks one area instead of two overlapping ones.
    const lv_area_t both = area_join(area_, a);
    lv_area_t common;
    // A 20 x 20 box moved right by 2 merges: the union is 22 x 20 = 440, less than 400 + 400.
    // Moved by 10 both ways it does not, as 30 x 30 = 900.
    const bool merge =
        area_intersect(common, area_, a) && area_size(both) < area_size(area_) + area_size(a);
    if (merge) {
        if (!hidden_)
            layer_.invalidate(both);
        area_ = a;
        return;
    }
    invalidate();
    area_ = a;
    invalidate();
}

void Object::set_pos(lv_coord_t x, lv_coord_t y)
{
    set_area(area_make(x, y, area_w(area_), area_h(area_)));
}

void Object::set_hidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    // Goes to the layer directly, because the object's own invalidate() does nothing once hidden_
    // is set.
    layer_.invalidate(area_);
}

void Object::invalidate() const
{
    if (!hidden_)
        layer_.invalidate(area_);
}

void Box::set_color(lv_color_t color)
{
    if (color.full == color_.full)
        return;
    color_ = color;
    invalidate();
}

void Box::draw(Canvas &c, const lv_area_t &on_disp) const
{
    draw_box(c, on_disp, radius_, color_, opa_);
}

Label::Label(Layer &layer, lv_coord_t x, lv_coord_t y, const char *text, lv_color_t color,
             lv_coord_t scale, TextAlign align)
    : Object(layer, {}), text_(text), ax_(x), ay_(y), color_(color), scale_(scale), align_(align)
{
    init_area(placed());
}

lv_area_t Label::placed() const
{
    const lv_coord_t w = static_cast<lv_coord_t>(text_width(text_.c_str(), scale_) + 2 * pad_);
    const lv_coord_t h = static_cast<lv_coord_t>(text_height(text_.c_str(), scale_) + 2 * pad_);
    lv_coord_t x = ax_;
    // Edges are inclusive, hence the + 1 below: ax_ 239 and w 40 give x 200, so the right edge
    // lands on 239 again.
    if (align_ == TextAlign::center)
        x = static_cast<lv_coord_t>(ax_ - w / 2);
    else if (align_ == TextAlign::right)
        x = static_cast<lv_coord_t>(ax_ - w + 1);
    const lv_coord_t y = bottom_ ? static_cast<lv_coord_t>(ay_ - h + 1) : ay_;
    return area_make(x, y, w, h);
}

void Label::set_text(const char *text)
{
    if (text_ == text)
        return;
    text_ = text;
    invalidate(); // same size, new glyphs
    set_area(placed());
}

void Label::set_color(lv_color_t color)
{
    color_ = color;
    invalidate();
}

void Label::set_bg(lv_color_t color, lv_opa_t opa, lv_coord_t pad)
{
    bg_ = color;
    bg_opa_ = opa;
    pad_ = pad;
    // Covers a colour change that leaves the area alone; a new padding changes the size, so the
    // box is then placed again around the same anchor.
    invalidate();
    set_area(placed());
}

void Label::set_anchor_bottom(bool bottom)
{
    bottom_ = bottom;
    set_area(placed());
}

void Label::draw(Canvas &c, const lv_area_t &on_disp) const
{
    if (bg_opa_ > 0)
        draw_fill(c, on_disp, bg_, bg_opa_);
    draw_text(
        c, static_cast<lv_coord_t>(on_disp.x1 + pad_), static_cast<lv_coord_t>(on_disp.y1 + pad_),
        static_cast<lv_coord_t>(area_w(on_disp) - 2 * pad_), text_.c_str(), scale_, align_, color_);
}

void Layer::remove(const Object &obj)
{
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [&obj](const auto &o) { return o.get() == &obj; });
    if (it == objects_.end())
        return;
    (*it)->invalidate();
    // Destroys the object, so its area has to be marked before this.
    objects_.erase(it);
}

void Layer::clear(lv_color_t bg, lv_opa_t bg_opa)
{
    objects_.clear();
    bg_ = bg;
    bg_opa_ = bg_opa;
    scroll_y_ = 0;
    invalidate_all();
}

void Layer::set_bg(lv_color_t bg, lv_opa_t bg_opa)
{
    if (bg.full == bg_.full && bg_opa == bg_opa_)
        return;
    bg_ = bg;
    bg_opa_ = bg_opa;
    invalidate_all();
}

void Layer::set_opa(lv_opa_t opa)
{
    if (opa == opa_)
        return;
    opa_ = opa;
    invalidate_all();
}

void Layer::set_scroll_y(lv_coord_t y)
{
    if (y == scroll_y_)
        return;
    scroll_y_ = y;
    invalidate_all();
}

void Layer::invalidate(const lv_area_t &area) const
{
    // Scrolled by 30, an object at y 100 shows at 70.
    invalidate_area({area.x1, static_cast<lv_coord_t>(area.y1 - scroll_y_), area.x2,
                     static_cast<lv_coord_t>(area.y2 - scroll_y_)});
}

void Layer::invalidate_all() const { invalidate_area(screen_area()); }

void Layer::draw(Canvas &c) const
{
    if (opa_ == 0)
        return;
    // A copy, so this layer's opacity does not carry over to the next layer drawn on the caller's
    // canvas.
    Canvas lc = c;
    lc.opa = opa_;
    if (bg_opa_ > 0)
        draw_fill(lc, lc.clip, bg_, bg_opa_);
    for (const auto &obj : objects_) {
        if (obj->hidden())
            continue;
        const lv_area_t &a = obj->area();
        const lv_area_t on_disp{a.x1, static_cast<lv_coord_t>(a.y1 - scroll_y_), a.x2,
                                static_cast<lv_coord_t>(a.y2 - scroll_y_)};
        // Only the yes or no of the overlap counts; the object gets its full area and the clip
        // does the cutting.
        lv_area_t seen;
        if (area_intersect(seen, on_disp, lc.clip))
            obj->draw(lc, on_disp);
    }
}

} // namespace standin

#include "ui/main_layout.h"

#include <algorithm>

namespace pi::ui {

using namespace layout;

Point centred_origin(Size screen, Size size) {
    return {std::max((screen.width - size.width) / 2, 0), std::max((screen.height - size.height) / 2, 0)};
}

Size fit_client(Size wanted, Size frame_extra, Size work) {
    return {std::max(std::min(wanted.width, work.width - frame_extra.width), 0),
            std::max(std::min(wanted.height, work.height - frame_extra.height), 0)};
}

namespace {

// Where a span of `length` starting at `from` goes to lie within [low, low + room), the low end first.
int kept_within(int from, int length, int low, int room) {
    return std::max(std::min(from, low + room - length), low);
}

} // namespace

Point fitted_origin(const Rect& screen, const Rect& work, Size client, Size frame) {
    Point centred = centred_origin({screen.width, screen.height}, client);
    return {kept_within(screen.x + centred.x, frame.width, work.x, work.width),
            kept_within(screen.y + centred.y, frame.height, work.y, work.height)};
}

Rect kept_on(const Rect& work, const Rect& wanted) {
    int width = std::min(wanted.width, work.width), height = std::min(wanted.height, work.height);
    return {kept_within(wanted.x, width, work.x, work.width),
            kept_within(wanted.y, height, work.y, work.height), width, height};
}

MainLayout::MainLayout(LayoutMetrics metrics) : metrics_(std::move(metrics)) {
    const auto& px = metrics_.scale;
    auto framed = [&](int m) {
        const Margin& f = metrics_.frame_border;
        return Margin{px(m) + f.left, px(m) + f.top, px(m) + f.right, px(m) + f.bottom};
    };
    auto frame = [](Grid& parent, const Cell& cell) -> Grid& {
        return parent.add(std::make_unique<Grid>(), cell);
    };
    auto widget = [this](Grid& parent, Part part, const Cell& cell) {
        std::function<Size()> least;
        if (metrics_.least) least = [this, part] { return metrics_.least(part); };
        auto& node = parent.add(
            std::make_unique<Leaf>([this, part] { return metrics_.natural(part); }, std::move(least)), cell);
        nodes_[static_cast<std::size_t>(part)] = &node;
    };

    root_.set_row_weight(0, 1);
    root_.set_column_weight(0, 1);
    Grid& outer = frame(root_, at(0, 0).stick(NSWE));
    outer.margin = {px(12), px(12), px(12), px(12)};
    outer.set_column_weight(0, 1);
    outer.set_row_weight(2, 1);

    Grid& hero = frame(outer, at(0, 0).stick(WE));
    hero.margin = {px(14), px(14), px(14), px(10)};
    hero.set_column_weight(1, 1);
    if (metrics_.has_logo) widget(hero, Part::logo, at(0, 0).rows(2).stick(W).spacing_x(0, px(12)));
    widget(hero, Part::header, at(0, 1).stick(W));
    widget(hero, Part::subheader, at(1, 1).stick(W));

    Grid& card = frame(outer, at(1, 0).stick(WE).spacing_y(px(8), px(10)));
    nodes_[static_cast<std::size_t>(Part::card)] = &card;
    card.margin = framed(12);
    card.set_column_weight(1, 1);
    card.set_column_weight(2, 1);
    const struct {
        Part caption, field;
    } rows[] = {{Part::name_caption, Part::name_entry},
                {Part::ip_caption, Part::ip_entry},
                {Part::port_caption, Part::protocol_radio},
                {Part::queue_caption, Part::queue_entry},
                {Part::search_caption, Part::search_entry}};
    int row = 0;
    for (const auto& r : rows) {
        widget(card, r.caption, at(row, 0).stick(W).spacing_y(px(4), px(4)));
        Cell field = at(row, 1).columns(2).spacing_y(px(4), px(4));
        if (r.field == Part::protocol_radio) {
            Grid& protocol_frame = frame(card, field.stick(W));
            widget(protocol_frame, r.field, at(0, 0).spacing_x(0, px(14)));
        } else {
            widget(card, r.field, field.stick(WE));
        }
        ++row;
    }

    Grid& list_card = frame(outer, at(2, 0).stick(NSWE));
    nodes_[static_cast<std::size_t>(Part::list_card)] = &list_card;
    list_card.margin = framed(12);
    list_card.set_column_weight(0, 1);
    list_card.set_row_weight(0, 1);
    Grid& listbox_frame = frame(list_card, at(0, 0).stick(NSWE));
    listbox_frame.set_column_weight(0, 1);
    listbox_frame.set_row_weight(0, 1);
    // The vertical scroll bar is the list box's own, inside its rectangle.
    widget(listbox_frame, Part::model_listbox, at(0, 0).stick(NSWE));

    Grid& footer = frame(outer, at(3, 0).stick(WE).spacing_y(px(10), 0));
    footer.set_column_weight(0, 1);
    widget(footer, Part::progress, at(0, 0).columns(4).stick(WE).spacing_y(0, px(6)));
    widget(footer, Part::status_label, at(1, 0).columns(4).stick(W).spacing_y(0, px(8)));
    Grid& button_frame = frame(footer, at(3, 0).columns(4).stick(WE));
    const struct {
        Part button;
        int left, right;
    } buttons[] = {{Part::install_button, 0, 6},
                   {Part::bundle_button, 6, 6},
                   {Part::log_button, 6, 6},
                   {Part::close_button, 6, 0}};
    if (!metrics_.buttons_in_two_rows) {
        for (int col = 0; col < 4; ++col) {
            button_frame.set_column_weight(col, 1);
            const auto& b = buttons[col];
            widget(button_frame, b.button, at(0, col).stick(WE).spacing_x(px(b.left), px(b.right)));
        }
    } else {
        // Left to right, then the next row: Tab still goes in reading order.
        for (int i = 0; i < 4; ++i) {
            int row = i / 2, col = i % 2;
            button_frame.set_column_weight(col, 1);
            widget(button_frame, buttons[i].button,
                   at(row, col)
                       .stick(WE)
                       .spacing_x(px(col ? 6 : 0), px(col ? 0 : 6))
                       .spacing_y(row ? px(6) : 0, 0));
        }
    }
}

} // namespace pi::ui

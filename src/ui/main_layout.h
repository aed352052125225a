// The main window's layout: which widget sits where, what sticks where and who takes the extra
// space. The platform window supplies the natural sizes and applies the rectangles.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "ui/grid_layout.h"

namespace pi::ui {

// Every widget with a place of its own, in creation order.
enum class Part {
    logo,
    header,
    subheader,
    card,
    name_caption,
    name_entry,
    ip_caption,
    ip_entry,
    port_caption,
    protocol_radio,
    queue_caption,
    queue_entry,
    search_caption,
    search_entry,
    list_card,
    model_listbox,
    progress,
    status_label,
    install_button,
    bundle_button,
    log_button,
    close_button,
};
inline constexpr std::size_t PART_COUNT = static_cast<std::size_t>(Part::close_button) + 1;

// Window sizes in pixels at 96 DPI.
inline constexpr layout::Size INITIAL_SIZE{700, 600};
inline constexpr layout::Size MINIMUM_SIZE{660, 560};
inline constexpr int STATUS_WRAP_LENGTH = 610;

// Top-left corner of a window of `size` centred on `screen`, never off its top or left edge.
layout::Point centred_origin(layout::Size screen, layout::Size size);

// A window on the work area of its monitor (device pixels; `frame_extra` is what the frame adds to
// the client area). The client size asked for, made smaller where the frame would not fit.
layout::Size fit_client(layout::Size wanted, layout::Size frame_extra, layout::Size work);
// The frame's top-left corner: centred on the screen by its client size, and moved only as far as
// it takes for the whole frame to lie on the work area (the screen less its taskbars).
layout::Point fitted_origin(const layout::Rect& screen, const layout::Rect& work, layout::Size client,
                            layout::Size frame);
// The frame `wanted` moved (and made smaller, where it is larger) so that it lies on the work area.
layout::Rect kept_on(const layout::Rect& work, const layout::Rect& wanted);

struct LayoutMetrics {
    std::function<layout::Size(Part)> natural; // device pixels; asked at every layout
    std::function<int(int)> scale;             // 96-DPI pixels to device pixels
    layout::Margin frame_border;               // a labelled frame's border and caption
    bool has_logo = false;
    // The buttons two by two, for a window too narrow for the four in a row.
    bool buttons_in_two_rows = false;
    std::function<layout::Size(Part)> least{}; // what a part can shrink to; empty: its natural size
};

class MainLayout {
  public:
    explicit MainLayout(LayoutMetrics metrics);
    layout::Size natural() const { return root_.natural(); }
    // The smallest client area that cuts nothing.
    layout::Size minimum() const { return root_.minimum(); }
    // Lays out the client area of the given size.
    void place(layout::Size client) { root_.place({0, 0, client.width, client.height}); }
    // The rectangle of a part after place(); the card and list_card are their frames. Empty for
    // the logo when there is none.
    layout::Rect rect(Part part) const {
        const auto* node = nodes_[static_cast<std::size_t>(part)];
        return node ? node->placed() : layout::Rect{};
    }

  private:
    LayoutMetrics metrics_;
    layout::Grid root_;
    std::array<const layout::Node*, PART_COUNT> nodes_{};
};

} // namespace pi::ui

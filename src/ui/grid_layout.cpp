#include "ui/grid_layout.h"

#include <algorithm>
#include <numeric>

namespace pi::ui::layout {

namespace {

// Adds `amount` (negative to take space away) to the slots in proportion to their weights, the
// remainder of the division one pixel at a time from the first weighted slot on. No slot goes
// below its floor: what a slot cannot give up is taken from the others that still have some.
// Returns what could not be handed out or taken.
int distribute(std::vector<int>& sizes, const std::vector<int>& weights, int amount,
               const std::vector<int>& floors) {
    while (amount != 0) {
        std::vector<std::size_t> open;
        long total = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            if (weights[i] > 0 && (amount > 0 || sizes[i] > floors[i])) {
                open.push_back(i);
                total += weights[i];
            }
        if (open.empty()) return amount;
        int magnitude = amount > 0 ? amount : -amount, sign = amount > 0 ? 1 : -1;
        std::vector<int> share(sizes.size(), 0);
        int handed = 0;
        for (auto i : open) {
            share[i] = static_cast<int>(static_cast<long>(magnitude) * weights[i] / total);
            handed += share[i];
        }
        for (std::size_t k = 0; handed < magnitude; k = (k + 1) % open.size(), ++handed)
            ++share[open[k]];
        int moved = 0;
        for (auto i : open) {
            int change = sign > 0 ? share[i] : -std::min(share[i], sizes[i] - floors[i]);
            sizes[i] += change;
            moved += change;
        }
        amount -= moved;
    }
    return 0;
}

int distribute(std::vector<int>& sizes, const std::vector<int>& weights, int amount) {
    return distribute(sizes, weights, amount, std::vector<int>(sizes.size(), 0));
}

} // namespace

int Grid::weight(Axis axis, int slot) const {
    const auto& weights = axis == Axis::horizontal ? column_weights_ : row_weights_;
    auto it = weights.find(slot);
    return it == weights.end() ? 0 : it->second;
}

std::vector<int> Grid::slot_sizes(Axis axis, bool least) const {
    auto first = [axis](const Cell& c) { return axis == Axis::horizontal ? c.column : c.row; };
    auto span = [axis](const Cell& c) { return axis == Axis::horizontal ? c.column_span : c.row_span; };
    auto need = [axis, least](const Item& item) {
        Size n = least ? item.node->minimum() : item.node->natural();
        const Spacing& s = axis == Axis::horizontal ? item.cell.horizontal : item.cell.vertical;
        return (axis == Axis::horizontal ? n.width : n.height) + s.before + s.after;
    };

    int count = 0;
    for (const auto& item : items_)
        count = std::max(count, first(item.cell) + span(item.cell));
    std::vector<int> sizes(static_cast<std::size_t>(count), 0);
    for (const auto& item : items_)
        if (span(item.cell) == 1) {
            auto& s = sizes[static_cast<std::size_t>(first(item.cell))];
            s = std::max(s, need(item));
        }
    // A spanning widget widens its slots only by what they lack: by weight, or evenly when none
    // of them has one.
    for (const auto& item : items_) {
        int from = first(item.cell), n = span(item.cell);
        if (n == 1) continue;
        int have = std::accumulate(sizes.begin() + from, sizes.begin() + from + n, 0);
        int lack = need(item) - have;
        if (lack <= 0) continue;
        std::vector<int> part(sizes.begin() + from, sizes.begin() + from + n), weights;
        for (int i = 0; i < n; ++i)
            weights.push_back(weight(axis, from + i));
        if (std::all_of(weights.begin(), weights.end(), [](int w) { return w <= 0; }))
            std::fill(weights.begin(), weights.end(), 1);
        distribute(part, weights, lack);
        std::copy(part.begin(), part.end(), sizes.begin() + from);
    }
    return sizes;
}

std::vector<int> Grid::least_slot_sizes(Axis axis) const {
    auto sizes = slot_sizes(axis, true), natural = slot_sizes(axis);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (weight(axis, static_cast<int>(i)) <= 0) sizes[i] = natural[i];
    return sizes;
}

Size Grid::minimum() const {
    auto columns = least_slot_sizes(Axis::horizontal);
    auto rows = least_slot_sizes(Axis::vertical);
    return {std::accumulate(columns.begin(), columns.end(), 0) + margin.left + margin.right,
            std::accumulate(rows.begin(), rows.end(), 0) + margin.top + margin.bottom};
}

Size Grid::natural() const {
    auto columns = slot_sizes(Axis::horizontal);
    auto rows = slot_sizes(Axis::vertical);
    return {std::accumulate(columns.begin(), columns.end(), 0) + margin.left + margin.right,
            std::accumulate(rows.begin(), rows.end(), 0) + margin.top + margin.bottom};
}

void Grid::place(const Rect& rect) {
    Node::place(rect);
    auto fit = [this](Axis axis, int available) {
        auto sizes = slot_sizes(axis);
        std::vector<int> weights;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            weights.push_back(weight(axis, static_cast<int>(i)));
        // Short of room, weighted slots give up what lies above their minimum first.
        int left = distribute(sizes, weights, available - std::accumulate(sizes.begin(), sizes.end(), 0),
                              least_slot_sizes(axis));
        if (left < 0) distribute(sizes, weights, left);
        std::vector<int> offsets(sizes.size() + 1, 0);
        std::partial_sum(sizes.begin(), sizes.end(), offsets.begin() + 1);
        return offsets;
    };
    auto xs = fit(Axis::horizontal, rect.width - margin.left - margin.right);
    auto ys = fit(Axis::vertical, rect.height - margin.top - margin.bottom);

    // One axis of a widget in its cell: stretched between the edges it sticks to, else at its
    // natural size against the edge it names, else centred.
    auto one_axis = [](int cell_from, int cell_to, const Spacing& s, int natural, bool low, bool high) {
        int from = cell_from + s.before, extent = std::max(cell_to - s.after - from, 0);
        if (low && high) return std::pair{from, extent};
        int size = std::min(natural, extent);
        if (low) return std::pair{from, size};
        if (high) return std::pair{from + extent - size, size};
        return std::pair{from + (extent - size) / 2, size};
    };
    for (auto& item : items_) {
        const Cell& c = item.cell;
        Size n = item.node->natural();
        auto [x, w] = one_axis(xs[static_cast<std::size_t>(c.column)],
                               xs[static_cast<std::size_t>(c.column + c.column_span)], c.horizontal, n.width,
                               c.sticky & W, c.sticky & E);
        auto [y, h] =
            one_axis(ys[static_cast<std::size_t>(c.row)], ys[static_cast<std::size_t>(c.row + c.row_span)],
                     c.vertical, n.height, c.sticky & N, c.sticky & S);
        item.node->place({rect.x + margin.left + x, rect.y + margin.top + y, w, h});
    }
}

} // namespace pi::ui::layout

// A grid layout in the manner of Tk's grid: rows and columns take their contents' natural size,
// weighted ones share the extra space (or give it up when there is too little), and each widget
// is stretched to the cell edges it sticks to. Sizes are device pixels. A widget may have a
// minimum below its natural size: weighted rows and columns give up space down to their
// widgets' minimums first, and only then below them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pi::ui::layout {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

enum Sticky : unsigned { N = 1, S = 2, W = 4, E = 8, NS = N | S, WE = W | E, NSWE = N | S | W | E };

// Empty space outside a widget on one axis: (left, right) or (top, bottom).
struct Spacing {
    int before = 0;
    int after = 0;
};

// A container's inner space.
struct Margin {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Cell {
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    unsigned sticky = 0;
    Spacing horizontal;
    Spacing vertical;

    Cell rows(int n) const {
        return with([n](Cell& c) { c.row_span = n; });
    }
    Cell columns(int n) const {
        return with([n](Cell& c) { c.column_span = n; });
    }
    Cell stick(unsigned edges) const {
        return with([edges](Cell& c) { c.sticky = edges; });
    }
    Cell spacing_x(int left, int right) const {
        return with([=](Cell& c) { c.horizontal = {left, right}; });
    }
    Cell spacing_y(int top, int bottom) const {
        return with([=](Cell& c) { c.vertical = {top, bottom}; });
    }

  private:
    template <class F> Cell with(F change) const {
        Cell c = *this;
        change(c);
        return c;
    }
};
inline Cell at(int row, int column) {
    Cell c;
    c.row = row;
    c.column = column;
    return c;
}

class Node {
  public:
    virtual ~Node() = default;
    virtual Size natural() const = 0;
    // The least it can be given without losing anything: the natural size unless said otherwise.
    virtual Size minimum() const { return natural(); }
    // Takes the rectangle given by the parent and lays out what is inside.
    virtual void place(const Rect& rect) { placed_ = rect; }
    const Rect& placed() const { return placed_; }

  private:
    Rect placed_;
};

// A widget: its natural size is asked for at every layout, so it may change (wrapped text).
class Leaf final : public Node {
  public:
    explicit Leaf(std::function<Size()> measure, std::function<Size()> least = {})
        : measure_(std::move(measure)), least_(std::move(least)) {}
    Size natural() const override { return measure_(); }
    Size minimum() const override { return least_ ? least_() : measure_(); }

  private:
    std::function<Size()> measure_;
    std::function<Size()> least_;
};

class Grid final : public Node {
  public:
    Margin margin;

    void set_row_weight(int row, int weight) { row_weights_[row] = weight; }
    void set_column_weight(int column, int weight) { column_weights_[column] = weight; }

    template <class T> T& add(std::unique_ptr<T> child, const Cell& cell) {
        T& ref = *child;
        items_.push_back({std::move(child), cell});
        return ref;
    }

    Size natural() const override;
    // Slots without weight keep their natural size; weighted ones shrink to their widgets' minimum.
    Size minimum() const override;
    void place(const Rect& rect) override;

  private:
    struct Item {
        std::unique_ptr<Node> node;
        Cell cell;
    };
    enum class Axis { horizontal, vertical };
    std::vector<int> slot_sizes(Axis axis, bool least = false) const;
    std::vector<int> least_slot_sizes(Axis axis) const;
    int weight(Axis axis, int slot) const;

    std::vector<Item> items_;
    std::map<int, int> row_weights_;
    std::map<int, int> column_weights_;
};

} // namespace pi::ui::layout

#include <gtest/gtest.h>

#include "ui/grid_layout.h"

namespace {

using namespace pi::ui::layout;

std::unique_ptr<Leaf> fixed(int w, int h) {
    return std::make_unique<Leaf>([w, h] { return Size{w, h}; });
}

TEST(GridLayout, NaturalSizeIsTheSumOfSlotsSpacingAndMargin) {
    Grid g;
    g.margin = {1, 2, 3, 4};
    auto& a = g.add(fixed(10, 20), at(0, 0).spacing_x(5, 6));
    auto& b = g.add(fixed(30, 8), at(0, 1).spacing_y(2, 3));
    auto& c = g.add(fixed(7, 9), at(1, 1));
    // Columns 21 and 30 wide, rows 20 and 9 high.
    EXPECT_EQ(g.natural(), (Size{1 + 21 + 30 + 3, 2 + 20 + 9 + 4}));
    g.place({100, 200, 55, 35});
    EXPECT_EQ(a.placed(), (Rect{106, 202, 10, 20}));
    EXPECT_EQ(b.placed(), (Rect{122, 204 + (15 - 8) / 2, 30, 8}));
    EXPECT_EQ(c.placed(), (Rect{122 + (30 - 7) / 2, 222, 7, 9}));
}

TEST(GridLayout, StickyEdges) {
    struct Case {
        unsigned sticky;
        Rect expected;
    } cases[] = {
        {0, {30, 15, 40, 20}},  {W, {0, 15, 40, 20}},    {E, {60, 15, 40, 20}},
        {WE, {0, 15, 100, 20}}, {N, {30, 0, 40, 20}},    {S, {30, 30, 40, 20}},
        {NS, {30, 0, 40, 50}},  {NSWE, {0, 0, 100, 50}}, {N | W, {0, 0, 40, 20}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Grid g;
        g.set_row_weight(0, 1);
        g.set_column_weight(0, 1);
        auto& leaf = g.add(fixed(40, 20), at(0, 0).stick(cases[i].sticky));
        g.place({0, 0, 100, 50});
        EXPECT_EQ(leaf.placed(), cases[i].expected);
    }
}

TEST(GridLayout, SpacingIsOutsideTheStretchedWidget) {
    Grid g;
    g.set_column_weight(0, 1);
    auto& leaf = g.add(fixed(10, 10), at(0, 0).stick(NSWE).spacing_x(6, 0).spacing_y(8, 10));
    g.place({0, 0, 100, 50});
    EXPECT_EQ(leaf.placed(), (Rect{6, 8, 94, 10 + 0}));
}

TEST(GridLayout, ExtraSpaceGoesToWeightedSlotsInProportion) {
    Grid g;
    g.set_column_weight(1, 1);
    g.set_column_weight(2, 2);
    auto& a = g.add(fixed(10, 5), at(0, 0).stick(WE));
    auto& b = g.add(fixed(10, 5), at(0, 1).stick(WE));
    auto& c = g.add(fixed(10, 5), at(0, 2).stick(WE));
    g.place({0, 0, 30 + 31, 5});
    EXPECT_EQ(a.placed().width, 10);
    // 31 in the ratio 1:2 is 10 and 20, the one left over goes to the first weighted column.
    EXPECT_EQ(b.placed().width, 21);
    EXPECT_EQ(c.placed().width, 30);
    EXPECT_EQ(c.placed().x + c.placed().width, 61);
}

TEST(GridLayout, TooLittleSpaceIsTakenFromWeightedSlotsOnly) {
    Grid g;
    g.set_row_weight(1, 1);
    g.set_row_weight(2, 1);
    auto& fixed_row = g.add(fixed(5, 40), at(0, 0).stick(NS));
    auto& small = g.add(fixed(5, 30), at(1, 0).stick(NS));
    auto& large = g.add(fixed(5, 60), at(2, 0).stick(NS));
    g.place({0, 0, 5, 130 - 30});
    EXPECT_EQ(fixed_row.placed().height, 40);
    EXPECT_EQ(small.placed().height, 30 - 15);
    EXPECT_EQ(large.placed().height, 60 - 15);
    // A slot cannot give more than it has; the rest comes from the other.
    g.place({0, 0, 5, 130 - 70});
    EXPECT_EQ(fixed_row.placed().height, 40);
    EXPECT_EQ(small.placed().height, 0);
    EXPECT_EQ(large.placed().height, 60 - 40);
    EXPECT_EQ(large.placed().y, 40);
}

TEST(GridLayout, SpanningWidgetWidensOnlyWhatItLacks) {
    Grid g;
    g.set_column_weight(1, 1);
    g.add(fixed(20, 5), at(0, 0));
    g.add(fixed(20, 5), at(0, 1));
    auto& wide = g.add(fixed(100, 5), at(1, 0).columns(2).stick(WE));
    // The 60 pixels lacking go to the weighted column.
    EXPECT_EQ(g.natural().width, 100);
    g.place({0, 0, 100, 10});
    EXPECT_EQ(wide.placed(), (Rect{0, 5, 100, 5}));

    Grid unweighted;
    unweighted.add(fixed(20, 5), at(0, 0));
    auto& beside = unweighted.add(fixed(5, 5), at(0, 1).stick(W));
    unweighted.add(fixed(61, 5), at(1, 0).columns(2));
    unweighted.place({0, 0, 61, 10});
    // Without weights the columns share the 36 pixels lacking evenly: 38 and 23.
    EXPECT_EQ(beside.placed().x, 38);
}

TEST(GridLayout, NestedGridsAreLaidOutInsideTheirCell) {
    Grid outer;
    outer.margin = {12, 12, 12, 12};
    outer.set_row_weight(0, 1);
    outer.set_column_weight(0, 1);
    auto& inner = outer.add(std::make_unique<Grid>(), at(0, 0).stick(NSWE));
    inner.set_row_weight(0, 1);
    inner.set_column_weight(0, 1);
    auto& leaf = inner.add(fixed(10, 10), at(0, 0).stick(NSWE));
    outer.place({0, 0, 300, 200});
    EXPECT_EQ(leaf.placed(), (Rect{12, 12, 276, 176}));
}

TEST(GridLayout, ShortOfRoomWeightedSlotsGiveUpWhatLiesAboveTheirMinimumFirst) {
    Grid g;
    g.set_column_weight(0, 1);
    g.set_column_weight(1, 1);
    auto& roomy = g.add(std::make_unique<Leaf>(
                            [] {
                                return Size{100, 10};
                            },
                            [] {
                                return Size{20, 10};
                            }),
                        at(0, 0).stick(WE));
    auto& tight = g.add(std::make_unique<Leaf>(
                            [] {
                                return Size{100, 10};
                            },
                            [] {
                                return Size{90, 10};
                            }),
                        at(0, 1).stick(WE));
    g.add(fixed(30, 10), at(0, 2)); // unweighted: keeps its natural width, in the minimum too
    EXPECT_EQ(g.natural().width, 230);
    EXPECT_EQ(g.minimum(), (Size{140, 10}));
    struct Case {
        int width, roomy, tight;
    } cases[] = {
        {180, 60, 90}, // 50 short: the tight one gives up only its 10 above its minimum
        {140, 20, 90}, // at the minimum
        {130, 15, 85}, // below it: the rest is shared by weight as before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        g.place({0, 0, c.width, 10});
        EXPECT_EQ(roomy.placed().width, c.roomy);
        EXPECT_EQ(tight.placed().width, c.tight);
    }
}

} // namespace

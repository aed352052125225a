#include <gtest/gtest.h>

#include "ui/main_layout.h"

namespace {

using namespace pi::ui;
using layout::Rect;
using layout::Size;

// Natural sizes in the manner of a 9-point font at 96 DPI.
Size natural(Part part) {
    switch (part) {
    case Part::logo: return {300, 100};
    case Part::header: return {240, 27};
    case Part::subheader: return {160, 15};
    case Part::name_entry:
    case Part::ip_entry:
    case Part::queue_entry:
    case Part::search_entry: return {250, 21};
    case Part::protocol_radio: return {45, 17};
    case Part::model_listbox: return {160, 12 * 16 + 2};
    case Part::progress: return {100, 16};
    case Part::status_label: return {400, 15};
    case Part::install_button: return {100, 31};
    case Part::bundle_button:
    case Part::log_button: return {110, 23};
    case Part::close_button: return {75, 23};
    default: return {90, 15}; // the captions
    }
}

MainLayout make(bool logo, int dpi_percent = 100) {
    return MainLayout(
        {natural, [dpi_percent](int px) { return px * dpi_percent / 100; }, {2, 15, 2, 2}, logo});
}

int right(const Rect& r) { return r.x + r.width; }
int bottom(const Rect& r) { return r.y + r.height; }

TEST(MainLayout, GrowthGoesToTheModelListAndTheWidths) {
    auto layout = make(true);
    layout.place({700, 600});
    std::array<Rect, PART_COUNT> small;
    for (std::size_t i = 0; i < PART_COUNT; ++i)
        small[i] = layout.rect(static_cast<Part>(i));
    const int dw = 250, dh = 180;
    layout.place({700 + dw, 600 + dh});
    auto before = [&](Part p) { return small[static_cast<std::size_t>(p)]; };

    // All extra height goes to the list and its frame; what is below moves down.
    EXPECT_EQ(layout.rect(Part::model_listbox).height, before(Part::model_listbox).height + dh);
    EXPECT_EQ(layout.rect(Part::list_card).height, before(Part::list_card).height + dh);
    for (Part p : {Part::logo, Part::header, Part::card, Part::name_entry, Part::search_entry})
        EXPECT_EQ(layout.rect(p).y, before(p).y) << int(p);
    for (Part p : {Part::progress, Part::status_label, Part::install_button, Part::close_button}) {
        EXPECT_EQ(layout.rect(p).y, before(p).y + dh) << int(p);
        EXPECT_EQ(layout.rect(p).height, before(p).height) << int(p);
    }
    // Extra width: entries, list, progress bar, and the four buttons in equal shares.
    for (Part p : {Part::name_entry, Part::ip_entry, Part::queue_entry, Part::search_entry,
                   Part::model_listbox, Part::progress, Part::card, Part::list_card})
        EXPECT_EQ(layout.rect(p).width, before(p).width + dw) << int(p);
    int moved = 0;
    for (Part p : {Part::install_button, Part::bundle_button, Part::log_button, Part::close_button}) {
        int grown = layout.rect(p).width - before(p).width;
        EXPECT_NEAR(grown, dw / 4, 1) << int(p);
        moved += grown;
    }
    EXPECT_EQ(moved, dw);
    // Widgets that stick to one side keep their natural size.
    for (Part p :
         {Part::header, Part::subheader, Part::protocol_radio, Part::status_label, Part::name_caption})
        EXPECT_EQ(layout.rect(p).width, natural(p).width) << int(p);
}

TEST(MainLayout, PlacesTheTablesRowsAndSpacing) {
    auto layout = make(true);
    layout.place({700, 600});
    // outer margin 12, hero margin 14: the logo, then 12 pixels, then the title column.
    EXPECT_EQ(layout.rect(Part::logo), (Rect{26, 26, 300, 100}));
    EXPECT_EQ(layout.rect(Part::header).x, 26 + 300 + 12);
    // The logo is taller than the two title lines: their rows share the difference evenly.
    EXPECT_EQ(layout.rect(Part::header).y, 26 + (27 + 29 - 27) / 2);
    EXPECT_EQ(layout.rect(Part::subheader).y, 26 + 27 + 29 + (15 + 29 - 15) / 2);
    // The card: 8 above, inside the hero's bottom margin of 10.
    Rect card = layout.rect(Part::card);
    EXPECT_EQ(card.y, 26 + 100 + 10 + 8);
    EXPECT_EQ(card.x, 12);
    EXPECT_EQ(right(card), 700 - 12);
    // Inside the card: border plus margin 12, captions in col 0, fields spanning cols 1-2.
    EXPECT_EQ(layout.rect(Part::name_caption).x, 12 + 2 + 12);
    EXPECT_EQ(layout.rect(Part::name_entry).y, card.y + 15 + 12 + 4);
    EXPECT_EQ(right(layout.rect(Part::name_entry)), right(card) - 2 - 12);
    EXPECT_EQ(layout.rect(Part::name_entry).x, layout.rect(Part::protocol_radio).x);
    EXPECT_EQ(layout.rect(Part::ip_entry).y, bottom(layout.rect(Part::name_entry)) + 8);
    // Then 10 below the card comes the list's frame.
    EXPECT_EQ(layout.rect(Part::list_card).y, bottom(card) + 10);
    // The footer: 10 above, progress, 6, status, 8, buttons; the buttons end at the outer margin.
    EXPECT_EQ(layout.rect(Part::progress).y, bottom(layout.rect(Part::list_card)) + 10);
    EXPECT_EQ(layout.rect(Part::status_label).y, bottom(layout.rect(Part::progress)) + 6);
    EXPECT_EQ(layout.rect(Part::install_button).y, bottom(layout.rect(Part::status_label)) + 8);
    EXPECT_EQ(bottom(layout.rect(Part::install_button)), 600 - 12);
    EXPECT_EQ(layout.rect(Part::install_button).x, 12);
    EXPECT_EQ(right(layout.rect(Part::close_button)), 700 - 12);
    EXPECT_EQ(layout.rect(Part::bundle_button).x, right(layout.rect(Part::install_button)) + 12);
    // A shorter button is centred on the row of the taller one.
    EXPECT_EQ(layout.rect(Part::bundle_button).y, layout.rect(Part::install_button).y + 4);
}

TEST(MainLayout, WithoutLogoTheTitlesStartTheHeader) {
    auto layout = make(false);
    layout.place({700, 600});
    EXPECT_EQ(layout.rect(Part::logo), Rect{});
    EXPECT_EQ(layout.rect(Part::header).x, 26);
    EXPECT_EQ(layout.rect(Part::card).y, 26 + 27 + 15 + 10 + 8);
}

TEST(MainLayout, AtTheMinimumSizeTheListGivesUpTheHeight) {
    auto layout = make(true);
    layout.place({700, 600});
    Rect list = layout.rect(Part::model_listbox);
    Rect name = layout.rect(Part::name_entry);
    layout.place({MINIMUM_SIZE.width, MINIMUM_SIZE.height});
    EXPECT_EQ(layout.rect(Part::model_listbox).height, list.height - (600 - MINIMUM_SIZE.height));
    EXPECT_EQ(layout.rect(Part::name_entry).height, name.height);
    EXPECT_EQ(bottom(layout.rect(Part::install_button)), MINIMUM_SIZE.height - 12);
    EXPECT_GT(layout.rect(Part::model_listbox).height, 4 * 16);
}

TEST(MainLayout, SpacingScalesWithTheDpi) {
    auto layout = make(true, 200);
    layout.place({1400, 1200});
    EXPECT_EQ(layout.rect(Part::logo).x, 2 * (12 + 14));
    EXPECT_EQ(layout.rect(Part::header).x, 2 * (12 + 14) + 300 + 2 * 12);
    EXPECT_EQ(layout.rect(Part::card).x, 24);
}

TEST(MainLayout, CentredOrigin) {
    struct Case {
        Size screen;
        layout::Point expected;
    } cases[] = {
        {{1920, 1080}, {610, 240}}, {{1921, 1081}, {610, 240}}, {{640, 480}, {0, 0}},
        {{800, 500}, {50, 0}},      {{600, 900}, {0, 150}},     {{700, 600}, {0, 0}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(centred_origin(cases[i].screen, INITIAL_SIZE), cases[i].expected);
    }
}

// The frame (client plus 16 x 39 of borders and caption) on a screen and its work area.
TEST(MainLayout, FitOnTheWorkArea) {
    const Size extra{16, 39};
    const Rect full_hd{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        Rect screen, work;
        Size wanted, client;
        layout::Point origin;
    } cases[] = {
        {"fits: the size asked for, centred by the client size",
         full_hd,
         full_hd,
         {700, 600},
         {700, 600},
         {610, 240}},
        {"a taskbar above that the centred frame clears: not moved",
         full_hd,
         {0, 40, 1920, 1040},
         {700, 600},
         {700, 600},
         {610, 240}},
        {"a 20-pixel taskbar below that it clears: not moved",
         full_hd,
         {0, 0, 1920, 1060},
         {700, 600},
         {700, 600},
         {610, 240}},
        {"a taskbar below that the centred frame would cover: moved up just clear of it",
         {0, 0, 1280, 720},
         {0, 0, 1280, 680},
         {700, 600},
         {700, 600},
         {290, 41}},
        {"a taskbar on the left that it would cover: moved right",
         {0, 0, 800, 600},
         {60, 0, 740, 600},
         {700, 500},
         {700, 500},
         {60, 50}},
        {"a monitor left of the main one",
         {-1280, 0, 1280, 1024},
         {-1280, 0, 1280, 1024},
         {700, 600},
         {700, 600},
         {-990, 212}},
        {"150 % on 1280 x 800: the height gives way",
         {0, 0, 1280, 800},
         {0, 0, 1280, 760},
         {1050, 900},
         {1050, 721},
         {115, 0}},
        {"200 % on 1920 x 1080", full_hd, {0, 0, 1920, 1040}, {1400, 1200}, {1400, 1001}, {260, 0}},
        {"too narrow and too low", {0, 0, 640, 480}, {0, 0, 640, 480}, {700, 600}, {624, 441}, {0, 0}},
        {"centring by the client pushes the frame off the bottom: moved up",
         {0, 0, 1000, 620},
         {0, 0, 1000, 620},
         {700, 580},
         {700, 580},
         {150, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Size client = fit_client(c.wanted, extra, {c.work.width, c.work.height});
        EXPECT_EQ(client, c.client);
        Size frame{client.width + extra.width, client.height + extra.height};
        auto origin = fitted_origin(c.screen, c.work, client, frame);
        EXPECT_EQ(origin, c.origin);
        EXPECT_GE(origin.x, c.work.x);
        EXPECT_GE(origin.y, c.work.y);
        EXPECT_LE(origin.x + frame.width, right(c.work));
        EXPECT_LE(origin.y + frame.height, bottom(c.work));
    }
}

// A frame the system suggests after a change of scale, kept on the work area.
TEST(MainLayout, KeptOnTheWorkArea) {
    const Rect work{0, 40, 1280, 760};
    struct Case {
        Rect wanted, kept;
    } cases[] = {
        {{100, 100, 700, 600}, {100, 100, 700, 600}},   // inside: unchanged
        {{900, 500, 700, 600}, {580, 200, 700, 600}},   // off the right and the bottom: moved back
        {{-50, 0, 700, 600}, {0, 40, 700, 600}},        // off the left and above: moved in
        {{200, 100, 1416, 1239}, {0, 40, 1280, 760}},   // larger: as large as the work area
        {{300, 300, 1000, 1239}, {280, 40, 1000, 760}}, // taller only
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept_on(work, cases[i].wanted), cases[i].kept);
    }
}

} // namespace

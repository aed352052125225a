// The real main window: a top-level Win32 window with child controls laid out by MainLayout.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/main_layout.h"
#include "ui/win32/handles.h"
#include "ui/window.h"

namespace pi::ui::win32 {

// A window's text, as GetWindowTextW gives it.
std::wstring window_text(HWND h);

// A monitor's whole screen and its work area (the screen less its taskbars), in device pixels.
struct ScreenArea {
    RECT monitor;
    RECT work;
};

class MainWindow final : public Window {
  public:
    // Creates the window hidden; the controls come with create_widgets. Throws std::system_error.
    MainWindow();
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void set_title(const std::string& title) override;
    void set_close_handler(std::function<void()> handler) override;
    void set_min_size(int width, int height) override;
    void configure_styles() override;
    void create_widgets(WindowCommands commands, const std::optional<Image>& logo) override;
    void center(int width, int height) override;
    int dpi() const override { return static_cast<int>(dpi_); }
    void set_logo(const Image& logo) override;
    bool set_icon(const std::filesystem::path& ico) override;
    Image decode_image(const std::filesystem::path& file) const override;
    std::string text(Control entry) const override;
    void set_text(Control entry, const std::string& text) override;
    void set_enabled(Control control, bool enabled) override;
    bool is_enabled(Control control) const override;
    void focus(Control control) override;
    void set_items(const std::vector<std::string>& items) override;
    std::vector<std::string> items() const override;
    std::optional<std::size_t> selection() const override;
    void clear_selection() override;
    void set_status_text(const std::string& text) override;
    void start_progress(int step_ms) override;
    void stop_progress() override;
    void set_busy(bool busy) override;
    void post(std::function<void()> callback) override;
    void message_box(BoxKind kind, const std::string& title, const std::string& text) override;
    std::optional<std::filesystem::path> save_file_dialog(const SaveFileRequest& request) override;
    void redraw_now() override;
    void destroy() override;

    void show();
    // Runs the event loop until the window is destroyed.
    void run_message_loop();
    // Handles one message of the thread's queue as the event loop does (dialog keys included).
    void dispatch(MSG& msg);

    // For tests: the window, its controls and what the progress bar does.
    HWND handle() const { return hwnd_; }
    HWND part(Part p) const { return parts_[static_cast<std::size_t>(p)]; }
    HWND control(Control c) const;
    bool progress_running() const { return progress_running_; }
    std::vector<std::wstring> shown_status() const; // the status line's lines as drawn
    int scale(int px) const { return ::MulDiv(px, static_cast<int>(dpi_), 96); }
    // How far the client area is scrolled down; 0 where everything fits.
    int scroll_position() const { return scroll_y_; }
    // The monitor nearest a frame: the system's; tests put screens of their own.
    std::function<ScreenArea(const RECT& frame)> screen_near = system_screen_near;
    static ScreenArea system_screen_near(const RECT& frame);

  private:
    static constexpr DWORD STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    static constexpr DWORD EX_STYLE = WS_EX_CONTROLPARENT;

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                          DWORD_PTR self);
    LRESULT handle_message(UINT msg, WPARAM wp, LPARAM lp);
    // The messages handle_message gives a handler of their own.
    void on_posted_callback(LPARAM lp);
    void on_close();
    void on_min_max_info(MINMAXINFO& info);
    void on_size(WPARAM kind);
    bool on_activate(WPARAM wp);
    bool on_set_cursor(LPARAM lp);
    LRESULT on_control_colour(HDC dc);
    LRESULT on_get_default_id();
    void on_dpi_changed(UINT dpi, const RECT& suggested);
    void on_vertical_scroll(int request);
    void on_mouse_wheel(int delta);
    bool on_context_menu(HWND target, LPARAM at);
    void on_command(int id, int code);
    bool on_measure_item(MEASUREITEMSTRUCT& item);
    bool on_draw_item(const DRAWITEMSTRUCT& item);
    // Enter as a dialog takes it: the focused button, or from a field of the form "Install Printer".
    bool press_default_button(const MSG& msg);
    // Keyboard focus (focus.cpp).
    void on_focus_gained(HWND child);
    void update_default_button();
    bool restore_focus();
    HWND focus_fallback() const;
    // fallback: the window's own choice while the user's control is disabled, not remembered.
    void place_focus(HWND child, bool select_text, bool fallback = false);
    void next_dialog_control(WPARAM wp, LPARAM lp);
    // What the frame adds to the client area at the window's scale.
    layout::Size frame_extra() const;
    // The frame the window has, or has when restored while it is minimised or maximised.
    RECT normal_frame() const;
    void scroll_to(int y);
    void scroll_into_view(HWND child);
    void copy_status() const;
    void set_accessibility();
    void clear_accessibility();
    void announce_status();
    void on_destroyed();
    void create_fonts();
    void apply_fonts();
    void build_layout();
    LayoutMetrics layout_metrics(bool with_logo, bool buttons_in_two_rows);
    // The layout for a client area: the status line's wrap, the logo's size, the button rows.
    void fit_layout(layout::Size client);
    void relayout();
    void invalidate_natural_sizes();
    // Measures `p` again at the next layout (its text or picture changed).
    void forget_size(Part p);
    layout::Size natural(Part p);
    layout::Size measure(Part p) const;
    layout::Size least(Part p);
    layout::Size measure_least(Part p);
    layout::Size text_extent(HFONT font, const std::wstring& text, int wrap_width = 0,
                             bool prefix = false) const; // prefix: & marks an access key
    int font_height(HFONT font) const;
    int average_char_width(HFONT font) const;
    int list_item_height() const;
    HFONT font_of(Part p) const;
    void draw_list_item(const DRAWITEMSTRUCT& item) const;
    void draw_logo(const DRAWITEMSTRUCT& item) const;
    void draw_status(const DRAWITEMSTRUCT& item) const;
    HWND create_child(Part part, const wchar_t* cls, const std::wstring& text, DWORD style,
                      DWORD ex_style = 0);
    // Runs a handler that the window called, so that no failure crosses a window procedure.
    void guarded(const std::function<void()>& handler);

    std::atomic<HWND> hwnd_{nullptr};
    std::array<HWND, PART_COUNT> parts_{};
    std::unique_ptr<MainLayout> layout_;
    bool layout_logo_ = false;     // the layout has room for the logo
    bool layout_two_rows_ = false; // the buttons two by two
    int status_wrap_ = 0;          // where the status line wraps
    int scroll_y_ = 0;             // the client area scrolled down by
    bool relaying_out_ = false;
    // Measured in the normal state, for the minimised and maximised ones.
    mutable std::optional<layout::Size> normal_frame_extra_;
    int logo_height_ = 0; // as the logo is shown: less than its own where the window is low
    // A layout asks for every part's sizes many times over, and each measure is a device
    // context and a call to the system: both are kept until what they depend on changes.
    std::array<std::optional<layout::Size>, PART_COUNT> natural_cache_, least_cache_;
    struct FontMetrics {
        HFONT font;
        int height, average_char_width;
    };
    mutable std::vector<FontMetrics> font_metrics_; // for the fonts in use, dropped with them
    const FontMetrics& metrics_of(HFONT font) const;
    std::array<std::optional<layout::Rect>, PART_COUNT> placed_; // where relayout put each part
    WindowCommands commands_;
    std::function<void()> close_handler_;
    layout::Size min_size_{0, 0};
    UINT dpi_ = 96;
    UniqueFont default_font_, header_font_, subheader_font_, status_font_;
    std::optional<Image> logo_;
    UniqueBitmap logo_bitmap_;
    UniqueIcon big_icon_, small_icon_;
    bool progress_running_ = false;
    bool busy_ = false;
    HWND saved_focus_ = nullptr;    // the control to give the focus back to when the window is active again
    bool placing_fallback_ = false; // the focus moves on its own, not to a control the user chose
    std::optional<RECT> moving_to_; // the frame a change of scale moves the window to
    ComPtr<IAccPropServices> accessibility_;
    bool com_initialised_ = false;
};

} // namespace pi::ui::win32

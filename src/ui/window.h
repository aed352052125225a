// The main window as the controller sees it: a few operations on named controls. The Win32
// window (ui/win32/) implements it; the native tests use a fake.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/resample.h"

namespace pi::ui {

enum class Control {
    name_entry,
    ip_entry,
    queue_entry,
    search_entry,
    model_listbox,
    protocol_radio,
    install_button,
    bundle_button,
    log_button,
    close_button,
};

// What the controls call back. Any member may be empty.
struct WindowCommands {
    std::function<void()> install_printer;
    std::function<void()> export_support_bundle;
    std::function<void()> open_log_folder;
    std::function<void()> close_app;
    std::function<void()> search_changed; // every change of the search entry's text
    std::function<void(const std::string& value)> protocol_selected; // the radio button's value
    std::function<void()> dpi_changed;                               // the window moved to another scale
};

enum class BoxKind { info, error, warning };

struct SaveFileRequest {
    std::string title;
    std::string default_extension; // ".zip": added to a name typed without one
    std::string file_type_name;    // "ZIP files"
    std::string file_type_pattern; // "*.zip"
    std::filesystem::path initial_folder;
    std::string initial_file_name;
};

// All operations except post() belong to the window thread.
class Window {
  public:
    virtual ~Window() = default;

    // Construction, in the order the controller calls them.
    virtual void set_title(const std::string& title) = 0;
    virtual void set_close_handler(std::function<void()> handler) = 0; // the close box
    virtual void set_min_size(int width, int height) = 0;              // pixels at 96 DPI
    virtual void configure_styles() = 0;
    // Builds every control; without a logo the header shows its two title lines only.
    virtual void create_widgets(WindowCommands commands, const std::optional<Image>& logo) = 0;
    virtual void center(int width, int height) = 0; // pixels at 96 DPI
    // Dots per inch of the window's monitor: 96 is 100 %.
    virtual int dpi() const = 0;
    // Replaces the header's image (after create_widgets made room for one).
    virtual void set_logo(const Image& logo) = 0;
    // False when the system refuses the icon file.
    virtual bool set_icon(const std::filesystem::path& ico) = 0;
    // Decodes an image file; throws with the decoder's message when it cannot.
    virtual Image decode_image(const std::filesystem::path& file) const = 0;

    // Entries (the name, host, queue and search entries).
    virtual std::string text(Control entry) const = 0;
    virtual void set_text(Control entry, const std::string& text) = 0;

    virtual void set_enabled(Control control, bool enabled) = 0;
    virtual bool is_enabled(Control control) const = 0;
    // Gives the control the keyboard focus, an entry with its text selected as a dialog selects
    // it. The window gives the focus back to the control last focused after its boxes, after
    // minimising and after the user switched away; while that control is disabled another one
    // holds the focus.
    virtual void focus(Control control) = 0;

    // The model list. Replacing the items drops the selection.
    virtual void set_items(const std::vector<std::string>& items) = 0;
    virtual std::vector<std::string> items() const = 0;
    virtual std::optional<std::size_t> selection() const = 0;
    virtual void clear_selection() = 0;

    virtual void set_status_text(const std::string& text) = 0;
    virtual void start_progress(int step_ms) = 0; // indeterminate animation
    virtual void stop_progress() = 0;
    // While work runs in the background the pointer over the window says so.
    virtual void set_busy(bool busy) = 0;

    // Safe from any thread: runs `callback` later on the window thread, after the handler
    // running there has returned, in the order posted. Dropped when the window is gone.
    virtual void post(std::function<void()> callback) = 0;

    // A modal box, shown at once; returns when it is dismissed.
    virtual void message_box(BoxKind kind, const std::string& title, const std::string& text) = 0;
    // The standard save-file dialog; nullopt when cancelled.
    virtual std::optional<std::filesystem::path> save_file_dialog(const SaveFileRequest& request) = 0;

    // Paints what is pending now, without handling input.
    virtual void redraw_now() = 0;
    // Destroys the window, which ends the event loop.
    virtual void destroy() = 0;
};

} // namespace pi::ui

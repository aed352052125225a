// A window in memory with an event loop of its own: posted callbacks wait in a queue until the
// test runs them, the way the real window runs them after the current handler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/silent_worker.h"
#include "ui/app.h"
#include "ui/window.h"

namespace pi::test {

class FakeWindow : public ui::Window {
  public:
    struct Box {
        ui::BoxKind kind;
        std::string title;
        std::string text;
        std::optional<ui::Control> focus_when_shown; // what gets the focus back when it is dismissed
    };

    // What the fake decodes an image file to; by default every file fails to decode.
    std::function<ui::Image(const std::filesystem::path&)> decoder =
        [](const std::filesystem::path&) -> ui::Image { throw std::runtime_error("no decoder"); };
    bool refuse_icon = false;
    int dots_per_inch = 96;
    std::optional<std::filesystem::path> save_dialog_answer;

    // Recorded.
    std::string title;
    std::function<void()> close_handler;
    std::optional<std::pair<int, int>> min_size, centred_size;
    int styles_configured = 0;
    bool widgets_created = false;
    ui::WindowCommands commands;
    std::optional<ui::Image> logo;
    int logos_set = 0; // by set_logo after create_widgets
    std::optional<ui::Control> focused;
    std::optional<std::filesystem::path> icon;
    std::vector<std::string> status_history;
    bool progress_running = false;
    bool busy = false;
    int progress_step_ms = 0;
    std::vector<Box> boxes;
    std::vector<ui::SaveFileRequest> save_requests;
    int redraws = 0;
    bool destroyed = false;

    // Window
    void set_title(const std::string& t) override { title = t; }
    void set_close_handler(std::function<void()> h) override { close_handler = std::move(h); }
    void set_min_size(int w, int h) override { min_size = {w, h}; }
    void configure_styles() override { ++styles_configured; }
    void create_widgets(ui::WindowCommands c, const std::optional<ui::Image>& l) override {
        widgets_created = true;
        commands = std::move(c);
        logo = l;
    }
    void center(int w, int h) override { centred_size = {w, h}; }
    int dpi() const override { return dots_per_inch; }
    void set_logo(const ui::Image& l) override {
        logo = l;
        ++logos_set;
    }
    bool set_icon(const std::filesystem::path& ico) override {
        if (refuse_icon) return false;
        icon = ico;
        return true;
    }
    ui::Image decode_image(const std::filesystem::path& file) const override { return decoder(file); }
    std::string text(ui::Control c) const override {
        auto it = texts_.find(c);
        return it == texts_.end() ? "" : it->second;
    }
    // Like an edit control, the search entry reports every change of its text, the program's own too.
    void set_text(ui::Control c, const std::string& t) override {
        bool changed = texts_[c] != t;
        texts_[c] = t;
        if (changed && c == ui::Control::search_entry && commands.search_changed) commands.search_changed();
    }
    // As with a control: disabling the one with the focus takes the focus away.
    void set_enabled(ui::Control c, bool e) override {
        enabled_[c] = e;
        if (!e && focused == c) focused.reset();
    }
    bool is_enabled(ui::Control c) const override {
        auto it = enabled_.find(c);
        return it == enabled_.end() || it->second; // controls start enabled
    }
    // A disabled control cannot take the focus.
    void focus(ui::Control c) override {
        if (is_enabled(c)) focused = c;
    }
    void set_items(const std::vector<std::string>& items) override {
        items_ = items;
        selection_.reset();
    }
    std::vector<std::string> items() const override { return items_; }
    std::optional<std::size_t> selection() const override { return selection_; }
    void clear_selection() override { selection_.reset(); }
    void set_status_text(const std::string& t) override { status_history.push_back(t); }
    void start_progress(int step_ms) override {
        progress_running = true;
        progress_step_ms = step_ms;
    }
    void stop_progress() override { progress_running = false; }
    void set_busy(bool b) override { busy = b; }
    void post(std::function<void()> callback) override {
        // Notified under the lock: once the test sees the callback, the poster is done with us.
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(callback));
        posted_.notify_all();
    }
    // The box has the focus while it is shown and gives it back, on dismissal, to what had it.
    void message_box(ui::BoxKind kind, const std::string& t, const std::string& text) override {
        boxes.push_back({kind, t, text, focused});
    }
    std::optional<std::filesystem::path> save_file_dialog(const ui::SaveFileRequest& r) override {
        save_requests.push_back(r);
        return save_dialog_answer;
    }
    void redraw_now() override { ++redraws; }
    void destroy() override { destroyed = true; }

    // The event loop. Runs what is queued, including what those callbacks post; returns how many ran.
    int run_pending() {
        int ran = 0;
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return ran;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
            ++ran;
        }
    }
    // Runs callbacks as they arrive (from workers) until `done` holds; false on time-out.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            run_pending();
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
        }
    }
    std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    // What the user does.
    void select(std::size_t index) { selection_ = index; }
    void type_in_search(const std::string& t) { set_text(ui::Control::search_entry, t); }
    std::string status() const { return status_history.empty() ? "" : status_history.back(); }

  private:
    std::map<ui::Control, std::string> texts_;
    std::map<ui::Control, bool> enabled_;
    std::vector<std::string> items_;
    std::optional<std::size_t> selection_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// Runs the event loop until the worker named `worker` has reported (`done`); one that has not
// within the bound ends the test program (test_support/silent_worker.h).
inline void await_worker(FakeWindow& window, const std::function<bool()>& done, const std::string& worker,
                         const std::filesystem::path& log, std::chrono::seconds bound = WORKER_BOUND) {
    if (!window.run_until(done, bound)) end_for_silent_worker(worker, log, bound);
}

// The controller's two workers, awaited on its fake window.
inline void await_preparation(FakeWindow& window, const ui::PrinterInstallerApp& app) {
    await_worker(
        window, [&app] { return !app.loading_drivers; }, "driver preparation", app.log_file_path);
}
inline void await_installation(FakeWindow& window, const ui::PrinterInstallerApp& app) {
    await_worker(
        window, [&app] { return !app.install_in_progress; }, "installation", app.log_file_path);
}

} // namespace pi::test

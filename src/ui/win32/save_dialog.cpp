#include "ui/win32/save_dialog.h"

#include <shobjidl.h>

#include "os/win32.h"
#include "ui/win32/handles.h"

namespace pi::ui::win32 {

std::optional<std::filesystem::path> show_save_dialog(HWND owner, const SaveFileRequest& request) {
    using pi::win32::widen;
    ComPtr<IFileSaveDialog> dialog;
    check_hr(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(dialog.put())),
             "CoCreateInstance(FileSaveDialog)");
    check_hr(dialog->SetTitle(widen(request.title).c_str()), "IFileSaveDialog::SetTitle");
    std::wstring type_name = widen(request.file_type_name), pattern = widen(request.file_type_pattern);
    COMDLG_FILTERSPEC type{type_name.c_str(), pattern.c_str()};
    check_hr(dialog->SetFileTypes(1, &type), "IFileSaveDialog::SetFileTypes");
    std::string extension = request.default_extension;
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    check_hr(dialog->SetDefaultExtension(widen(extension).c_str()), "IFileSaveDialog::SetDefaultExtension");
    // A folder that cannot be named leaves the dialog's own choice.
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(request.initial_folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.put()))))
        dialog->SetFolder(folder.get());
    check_hr(dialog->SetFileName(widen(request.initial_file_name).c_str()), "IFileSaveDialog::SetFileName");

    HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    check_hr(shown, "IFileSaveDialog::Show");
    ComPtr<IShellItem> result;
    check_hr(dialog->GetResult(result.put()), "IFileSaveDialog::GetResult");
    pi::win32::UniqueCoTaskMem<wchar_t*> chosen;
    check_hr(result->GetDisplayName(SIGDN_FILESYSPATH, chosen.put()), "IShellItem::GetDisplayName");
    return std::filesystem::path(chosen.get());
}

} // namespace pi::ui::win32

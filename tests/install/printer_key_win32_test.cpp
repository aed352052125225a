// The settings of HKLM.reg go into the printer's own key, which the spooler makes with the printer;
// the way to undo an installation counts on the spooler taking that key, with what reg.exe put
// into it, away with the printer when it is removed the way the release's README.txt says.
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <fstream>
#include <vector>

#include "exec/runner.h"
#include "install/registry.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/temp_dir.h"
#include "test_support/windows_rules.h"

namespace {

const std::wstring PRINTERS = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

bool key_exists(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
}

std::wstring string_value(const std::wstring& key, const wchar_t* name) {
    wchar_t buf[256];
    DWORD size = sizeof buf;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return {};
    return buf;
}

bool printer_listed(std::wstring name) {
    HANDLE h = nullptr;
    if (!::OpenPrinterW(name.data(), &h, nullptr)) return false;
    ::ClosePrinter(h);
    return true;
}

// A driver the system already has: this test adds no driver of its own.
std::wstring some_installed_driver() {
    DWORD needed = 0, count = 0;
    ::EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (needed == 0 || !::EnumPrinterDriversW(nullptr, nullptr, 1, buf.data(), needed, &needed, &count) ||
        !count)
        return {};
    return reinterpret_cast<DRIVER_INFO_1W*>(buf.data())->pName;
}

// Whatever the test gets to, the printer and both keys go when it ends.
struct PrinterCleanup {
    std::wstring name;
    ~PrinterCleanup() {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (::OpenPrinterW(name.data(), &h, &all)) {
            ::DeletePrinter(h);
            ::ClosePrinter(h);
        }
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (PRINTERS + L"\\" + name).c_str());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Printers\\Settings\\" + name).c_str());
    }
};

// The spooler may finish a removal only once the last handle to the printer is closed: wait for
// the change it makes to the printers' keys, with a bound for a spooler that never makes it.
bool key_goes(const std::wstring& key) {
    HKEY printers = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, PRINTERS.c_str(), 0, KEY_NOTIFY, &printers) != ERROR_SUCCESS)
        return false;
    pi::win32::UniqueHandle changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    bool gone = false;
    for (;;) {
        ::RegNotifyChangeKeyValue(printers, TRUE, REG_NOTIFY_CHANGE_NAME, changed.get(), TRUE);
        if ((gone = !key_exists(HKEY_LOCAL_MACHINE, key)) ||
            ::WaitForSingleObject(changed.get(), 30000) != WAIT_OBJECT_0)
            break;
    }
    ::RegCloseKey(printers);
    return gone;
}

TEST(WindowsRules, RemovingThePrinterTakesItsKeyWithTheImportedSettings) {
    if (pi::test::under_wine())
        GTEST_SKIP() << "Wine has no Print Spooler service of Windows' own and no Windows PowerShell for the "
                        "removal (winsim stands in for the printing tools)";
    // Brackets, which Remove-Printer -Name would read as a wildcard pattern.
    const std::wstring name = L"WindowsRules key [" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"]";
    const std::string name8 = pi::win32::narrow(name);
    const std::wstring key = PRINTERS + L"\\" + name;
    PrinterCleanup cleanup{name};
    std::wstring driver = some_installed_driver();
    ASSERT_FALSE(driver.empty()) << "no printer driver installed: " << ::GetLastError();

    std::wstring port = L"FILE:", processor = L"winprint", datatype = L"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<wchar_t*>(name.c_str());
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    HANDLE added = ::AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    ASSERT_TRUE(added) << "AddPrinterW: " << ::GetLastError();
    ::ClosePrinter(added);
    ASSERT_TRUE(key_exists(HKEY_LOCAL_MACHINE, key)) << "the spooler made no key for the printer";

    pi::test::TempDir work;
    std::ofstream(work.path() / "mx_pp1.txt", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\New_"
           "Printer\\PrinterDriverData]\r\n"
           "\"PaperSize\"=\"A4\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\New_Printer\\DsSpooler]"
           "\r\n"
           "\"printerName\"=\"New_Printer\"\r\n";
    std::ofstream(work.path() / "mx_pp2.txt", std::ios::binary)
        << "Windows Registry Editor Version "
           "5.00\r\n\r\n[HKEY_CURRENT_USER\\Printers\\Settings\\New_Printer]\r\n"
           "\"PaperSize\"=\"A4\"\r\n";
    pi::log::open(work.path() / "test.log");
    const bool imported = pi::install::import_registry_templates(work.path(), name8);
    pi::log::close();
    ASSERT_TRUE(imported);
    ASSERT_EQ(string_value(key + L"\\PrinterDriverData", L"PaperSize"), L"A4");
    ASSERT_EQ(string_value(key + L"\\DsSpooler", L"printerName"), name);

    // The removal as README.txt gives it, the printer picked by its exact name.
    pi::exec::run_powershell("Get-Printer | Where-Object { $_.Name -eq '" + pi::exec::ps_single_quote(name8) +
                             "' } | ForEach-Object { Remove-Printer -InputObject $_ }");
    EXPECT_FALSE(printer_listed(name)) << "the printer is still there";
    EXPECT_TRUE(key_goes(key)) << "its key stayed after the printer was removed";
}

} // namespace

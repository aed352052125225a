// The check of a driver package before a release ships it: the program's own start-up steps
// (extraction with its limits and name rules, the driver folder of each architecture, the INF
// scan, the registry templates) run on the package, and what they would do on a PC is told to a
// person: the models the window would list, the model lines dropped and why, the catalogue files,
// the limits. Errors are what would make the program refuse the package or list no model on a
// PC; warnings what would make Windows refuse it, or what looks wrong.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pi::main {

// The Windows workspace whose path length the package's paths are measured in: where the
// program unpacks on a PC whose ProgramData is in its usual place.
inline constexpr std::string_view TYPICAL_WORKSPACE =
    "C:\\ProgramData\\Velmor\\PrinterInstaller\\Temp\\velmor_printer_installer_XXXXXXXX";

struct PackageReport {
    std::string text; // the whole report, for a person to read
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Whether a catalogue file carries an Authenticode signature, and what more is known of it.
struct Signature {
    bool present = false;
    std::string detail; // why there is none, or whether this machine can chain it to a root
};
using SignatureCheck = std::function<Signature(const std::filesystem::path& catalogue)>;
SignatureCheck osslsigncode_signature_check();

// Unpacks the package into folders made below `scratch` (which must exist and be empty), as the
// program does at start-up, once for each architecture. Never throws for a fault of the package.
PackageReport check_package(const std::filesystem::path& zip, const std::filesystem::path& scratch,
                            const SignatureCheck& signature);

} // namespace pi::main

/*
 * Judges a driver package by running the program's own catalogue code on it and writes what it
 * finds as a text report with lists of errors and warnings. check_package hashes the ZIP, measures
 * its entries against the archive limits, prepares the drivers once per architecture, then goes
 * through the INF files, compares the models between architectures and looks at the registry
 * templates. One Report collects the findings along the way. A package that cannot be read or
 * unpacked ends the check early, and each way out first copies the text into the result.
 */
#include "main/package_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "archive/zip.h"
#include "catalogue/catalogue.h"
#include "catalogue/text_file.h"
#include "exec/process.h"
#include "install/registry.h"
#include "log/log.h"
#include "os/fs.h"
#include "os/os.h"
#include "os/sha256.h"
#include "text/text.h"

namespace pi::main {

namespace fs = std::filesystem;

namespace {

// What a package without this architecture's folder means. For x64 it is an error whatever the
// flag says; for the others the flag chooses between a warning and, as for ARM, no more than a
// line in the report.
struct Architecture {
    std::string tag; // as get_architecture gives it
    const char* missing_means;
    bool missing_is_warning;
};
// x64 first: the release is an x64 program, which every PC of these runs.
const Architecture architectures[] = {
    {"x64", "x64 PCs cannot prepare the drivers", false},
    {"ARM64", "ARM64 PCs cannot prepare the drivers", true},
    {"ARM", "a PC that reports a 32-bit ARM processor cannot prepare the drivers", false},
};

// Windows counts path lengths in UTF-16 units, where a code point above U+FFFF takes a surrogate
// pair: U+00E9 counts 1, U+1F600 counts 2.
std::size_t utf16_units(std::string_view utf8) {
    std::size_t n = 0;
    for (char32_t c : text::to_u32(utf8))
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

// A workspace whose path is exactly as long as TYPICAL_WORKSPACE, so that the extraction's own
// path limits judge the package as on a PC; longer only when `parent` already is.
fs::path workspace_in(const fs::path& parent) {
    std::string name = "velmor_printer_installer_";
    // The name is measured together with its parent and then padded: at 60 units of 80 wanted, 20
    // letters are added. Each x is one unit, so the count of letters is the count of units.
    const std::size_t base = utf16_units(os::utf8(parent / name));
    const std::size_t wanted = utf16_units(TYPICAL_WORKSPACE);
    name.append(base < wanted ? wanted - base : 1, 'x');
    return parent / name;
}

struct Shape {
    std::size_t entries = 0, depth = 0, longest = 0;
    std::string longest_name, deepest_name;
};

Shape shape_of(const std::vector<archive::ZipEntry>& entries) {
    Shape shape;
    shape.entries = entries.size();
    const std::size_t workspace = utf16_units(TYPICAL_WORKSPACE);
    for (const archive::ZipEntry& e : entries) {
        fs::path rel = archive::safe_entry_path(e.name);
        if (rel.empty()) continue;
        std::size_t parts = static_cast<std::size_t>(std::distance(rel.begin(), rel.end()));
        // The last part of a file's path is its own name: a/b/c.inf has 3 parts and lies 2 folders
        // deep. rel is not empty here, so the subtraction cannot wrap.
        std::size_t depth = e.is_directory ? parts : parts - 1;
        // The 1 is the separator between workspace and entry: 50 units of workspace and an entry
        // of 20 make 71.
        std::size_t length = workspace + 1 + utf16_units(os::utf8(rel));
        if (depth > shape.depth) shape.depth = depth, shape.deepest_name = e.name;
        if (length > shape.longest) shape.longest = length, shape.longest_name = e.name;
    }
    return shape;
}

// A file directly in `dir` whose name is `name` without regard to case, as Windows finds it.
std::optional<fs::path> file_in(const fs::path& dir, std::string_view name) {
    // The name comes from an INF file; one with a separator is turned away so that the search
    // stays in dir.
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that an error on one entry does not end the walk.
        std::error_code kind;
        if (text::lower(os::utf8(it->path().filename())) == text::lower(name) &&
            os::entry_kind(it->path(), kind) == os::EntryKind::file)
            return it->path();
    }
    return std::nullopt;
}

// A name as a terminal may show it: controls written as \xNN (they come from a vendor's files).
std::string shown(std::string_view utf8) {
    std::string out;
    for (char32_t c : text::to_u32(utf8)) {
        if (text::is_control(c)) {
            constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += text::from_u32(std::u32string_view(&c, 1));
        }
    }
    return out;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Gathers the findings in two forms at once: error and warning each add to a list in result, for
// the counts and the exit status, and write the same words into out, where the reader meets them
// in context. result.text stays empty until check_package fills it from out.
class Report {
  public:
    std::ostringstream out;
    PackageReport result;

    void error(const std::string& what) {
        result.errors.push_back(what);
        out << "    ERROR: " << what << "\n";
    }
    void warning(const std::string& what) {
        result.warnings.push_back(what);
        out << "    WARNING: " << what << "\n";
    }
};

struct Prepared {
    std::string tag;
    fs::path driver_dir;
    std::size_t listed = 0; // models in the window; none when preparation failed
};

void report_inf(Report& r, const fs::path& inf, const fs::path& driver_dir, const std::string& folder,
                const SignatureCheck& signature, std::set<std::string>& declared) {
    const std::string name = os::utf8(inf.filename());
    r.out << "  " << folder << "/" << name << "\n";
    catalogue::ModelNames scan;
    try {
        scan = catalogue::scan_model_lines(catalogue::read_text_keeping_line_ends(inf));
    } catch (...) {
        // Only this INF file is given up when reading fails: the warning is recorded and the
        // caller goes on with the next one.
        r.warning(folder + "/" + name +
                  " cannot be read, so it gives no model: " + log::message_of(std::current_exception()));
        return;
    }
    r.out << "    models (" << scan.names.size() << "):\n";
    for (const std::string& model : scan.names) {
        r.out << "      " << shown(model) << "\n";
        // The names go in as read, not as shown, because check_package compares them between
        // architectures; the set merges a model that several INF files declare.
        declared.insert(model);
    }
    if (!scan.dropped.empty()) {
        r.out << "    model lines dropped (" << scan.dropped.size() << "):\n";
        for (const catalogue::DroppedName& d : scan.dropped)
            r.out << "      " << in_quotes(shown(d.name)) << ": " << catalogue::describe(d.reason) << "\n";
    }
    if (scan.catalog_files.empty()) {
        r.out << "    CatalogFile: none\n";
        r.warning(folder + "/" + name +
                  " names no catalogue (CatalogFile): 64-bit Windows installs no printer driver "
                  "package without a signed one");
    }
    for (const catalogue::CatalogEntry& c : scan.catalog_files) {
        r.out << "    " << c.key << " = " << c.file << ": ";
        auto file = file_in(driver_dir, c.file);
        if (!file) {
            r.out << "not in the folder\n";
            r.warning(folder + "/" + name + ": its catalogue " + c.file +
                      " is not in the folder: Windows refuses to install the driver package");
            continue;
        }
        const Signature sig = signature(*file);
        r.out << "present, " << (sig.present ? "signed" : "not signed") << (sig.detail.empty() ? "" : " (")
              << sig.detail << (sig.detail.empty() ? "" : ")") << "\n";
        if (!sig.present)
            r.warning(folder + "/" + c.file + " carries no Authenticode signature" +
                      (sig.detail.empty() ? "" : " (" + sig.detail + ")") +
                      ": 64-bit Windows refuses to install the driver package");
    }
}

// Keys that a template writes ("[HKEY_...]"), and whether it holds the printer-name placeholder.
void report_template(Report& r, const fs::path& workspace, const std::string& name) {
    r.out << "  " << name << ": ";
    const fs::path path = workspace / name;
    std::error_code ec;
    // Missing and unreadable weigh differently because import_registry_templates skips the step
    // without an error when a template is missing, but throws when one cannot be read.
    if (os::entry_kind(path, ec) != os::EntryKind::file) {
        r.out << "missing\n";
        r.warning(name + " is not at the package's root: the program imports no registry settings "
                         "(it needs both templates)");
        return;
    }
    std::string content;
    try {
        content = catalogue::read_text_with_fallbacks(path);
    } catch (...) {
        r.out << "unreadable\n";
        r.error(name + " cannot be read by the program: " + log::message_of(std::current_exception()) +
                "; every installation would fail at the registry step");
        return;
    }
    r.out << "read\n";
    std::istringstream lines(content);
    std::string line;
    bool header = false, first = true;
    std::size_t keys = 0;
    while (std::getline(lines, line)) {
        std::string_view t = text::trim_view(line);
        // Only the first line that is not blank decides on the header; blank lines before it are
        // passed over.
        if (first && !t.empty()) {
            header = t == "Windows Registry Editor Version 5.00" || t == "REGEDIT4";
            first = false;
        }
        // Any bracketed line with something inside counts as a key, [-HKEY_...] included; an empty
        // [] does not.
        if (t.size() > 2 && t.front() == '[' && t.back() == ']') {
            r.out << "    key " << shown(t) << "\n";
            ++keys;
        }
    }
    if (!header)
        r.warning(name +
                  " does not begin with \"Windows Registry Editor Version 5.00\": reg.exe import refuses it");
    if (keys == 0) r.warning(name + " writes no registry key");
    // Searches for the same constant, case and all, that the installation hands to replace_all, so
    // present here means replaced there.
    const bool placeholder = content.find(install::REGISTRY_PLACEHOLDER) != std::string::npos;
    r.out << "    placeholder " << install::REGISTRY_PLACEHOLDER << ": "
          << (placeholder ? "present" : "absent") << "\n";
    if (!placeholder)
        r.warning(name + " does not hold " + std::string(install::REGISTRY_PLACEHOLDER) +
                  ", which the program replaces with the printer's name: its settings would not "
                  "follow the printer");
}

} // namespace

// Gives a check that runs osslsigncode and sorts its answer in three: exit code 0 is a signature
// that verifies, a printed signer is a signature without a verified chain, and all else counts as
// no signature. A tool that cannot be started also counts as none, with the cause in the detail
// text.
SignatureCheck osslsigncode_signature_check() {
    return [](const fs::path& catalogue) -> Signature {
        exec::SpawnOptions options;
        options.args = {"osslsigncode", "verify", "-in", os::utf8(catalogue)};
        options.timeout = std::chrono::seconds(60);
        // osslsigncode does not come with the system, so its name must not be looked up in the
        // system folder.
        options.resolve_in_system_folder = false;
        exec::SpawnResult run;
        try {
            run = exec::spawn_and_capture(options);
        } catch (const std::exception& e) {
            return {false, std::string("osslsigncode could not be started: ") + e.what()};
        }
        if (run.exit_code == 0) return {true, "its chain verifies here"};
        // A signature that this machine cannot chain to a root still is one: Windows judges it.
        if (run.stdout_text.find("Signer's certificate:") != std::string::npos)
            return {true, "its chain does not verify against this machine's roots"};
        // Standard error is preferred and only the first line kept; without a line break find
        // gives npos, and substr then takes the whole text.
        const std::string& said = run.stderr_text.empty() ? run.stdout_text : run.stderr_text;
        return {false, "osslsigncode reads none: " + said.substr(0, said.find('\n'))};
    };
}

PackageReport check_package(const fs::path& zip, const fs::path& scratch, const SignatureCheck& signature) {
    Report r;
    r.out << "Driver package: " << os::utf8(zip) << "\n";
    try {
        r.out << "SHA-256: " << os::file_sha256(zip) << "\n";
    } catch (...) {
        r.out << "\nERROR: the package cannot be read: " << log::message_of(std::current_exception()) << "\n";
        r.result.errors.push_back("the package cannot be read");
        r.result.text = r.out.str();
        return std::move(r.result);
    }

    r.out << "\nLimits (paths counted in " << TYPICAL_WORKSPACE << "):\n";
    try {
        Shape s = shape_of(archive::read_central_directory(zip));
        r.out << "  entries: " << s.entries << " of at most " << archive::max_entries << "\n";
        r.out << "  deepest: " << s.depth << " folders of at most " << archive::max_depth
              << (s.deepest_name.empty() ? "" : " (" + shown(s.deepest_name) + ")") << "\n";
        r.out << "  longest path: " << s.longest << " UTF-16 units of at most " << archive::max_file_path
              << " for a file, " << archive::max_folder_path << " for a folder"
              << (s.longest_name.empty() ? "" : " (" + shown(s.longest_name) + ")") << "\n";
    } catch (...) {
        r.error("the program refuses the package: " + log::message_of(std::current_exception()));
        r.result.text = r.out.str();
        return std::move(r.result);
    }

    // The program's own preparation, once per architecture, each in a workspace of its own.
    std::vector<Prepared> prepared;
    fs::path first_workspace;
    r.out << "\nDriver folders:\n";
    for (const Architecture& arch : architectures) {
        // Dereferenced unchecked: each tag in the table must be one that driver_folder_name knows,
        // which matters when a row is added.
        const std::string folder = *catalogue::driver_folder_name(arch.tag);
        const fs::path parent = scratch / arch.tag;
        // Outside the try block: a scratch folder that cannot be made is no finding about the
        // package, so the exception leaves check_package.
        fs::create_directories(parent);
        const fs::path workspace = workspace_in(parent);
        fs::create_directory(workspace);
        try {
            // The lambda stands in for the machine's own architecture, so one PC can check the
            // folders of all three.
            catalogue::DriverCatalogue found =
                catalogue::prepare_drivers(workspace, zip, [&arch] { return arch.tag; });
            // The templates are read later from the first workspace kept here; the ZIP is the same
            // for each architecture.
            if (first_workspace.empty()) first_workspace = workspace;
            r.out << "  " << arch.tag << ": " << folder << " found, " << found.all_models.size()
                  << " models listed\n";
            prepared.push_back({arch.tag, os::u8path(found.driver_dir), found.all_models.size()});
            continue;
        } catch (...) {
            // The scratch folder means nothing to the reader: its place in the text is named.
            const std::string why = install::replace_all(log::message_of(std::current_exception()),
                                                         os::utf8(workspace), "<workspace>");
            if (auto dir = catalogue::find_driver_directory(workspace, folder)) {
                if (first_workspace.empty()) first_workspace = workspace;
                r.out << "  " << arch.tag << ": " << folder << " found\n";
                r.error(arch.tag + ": " + why);
                // Recorded with 0 models, so its INF files are still reported, which can show why
                // nothing was listed, while the model comparison leaves it out.
                prepared.push_back({arch.tag, os::u8path(*dir), 0});
            } else if (first_workspace.empty() && arch.tag == architectures[0].tag &&
                       why.rfind("Could not find driver folder", 0) != 0) {
                // Unpacking itself failed: every architecture would fail the same way.
                r.error("the program refuses the package: " + why);
                // Reached only for x64, the first in the table, and only when the message does not
                // begin with the words for a missing driver folder. A new wording of that message
                // would make a missing x64 folder end the check as a refused package.
                r.result.text = r.out.str();
                return std::move(r.result);
            } else {
                if (first_workspace.empty()) first_workspace = workspace;
                r.out << "  " << arch.tag << ": no folder named " << folder << "\n";
                const std::string what = "no " + folder + " folder: " + arch.missing_means;
                if (arch.tag == "x64")
                    r.error(what);
                else if (arch.missing_is_warning)
                    r.warning(what);
            }
        }
    }

    std::map<std::string, std::set<std::string>> declared_by;
    for (const Prepared& p : prepared) {
        const fs::path& dir = p.driver_dir;
        const std::string folder = os::utf8(dir.filename());
        r.out << "\n" << p.tag << " (" << folder << "): the window lists " << p.listed << " models\n";
        std::set<std::string> declared;
        for (const fs::path& inf : catalogue::inf_files(dir))
            report_inf(r, inf, dir, folder, signature, declared);
        // A folder that lists nothing is an error of its own, not a difference in models.
        if (p.listed > 0) declared_by[p.tag] = std::move(declared);
    }
    // Each ordered pair is visited, so differences show in both directions: with A and B for x64
    // and A and C for ARM64, B and C get one warning each.
    for (const auto& [tag, models] : declared_by)
        for (const auto& [other, others] : declared_by)
            for (const std::string& model : models)
                if (tag != other && !others.count(model))
                    r.warning(in_quotes(shown(model)) + " is declared for " + tag + " but not for " + other);

    r.out << "\nRegistry templates:\n";
    if (!first_workspace.empty()) {
        report_template(r, first_workspace, "mx_pp1.txt");
        report_template(r, first_workspace, "mx_pp2.txt");
    }

    // One error outweighs any number of warnings. The verdict line is written straight to out, so
    // it changes neither count.
    const std::size_t errors = r.result.errors.size(), warnings = r.result.warnings.size();
    r.out << "\n"
          << (errors     ? "REFUSED: the program would refuse this package or list no model"
              : warnings ? "USABLE, with warnings"
                         : "USABLE")
          << " (" << errors << " errors, " << warnings << " warnings)\n";
    r.result.text = r.out.str();
    return std::move(r.result);
}

} // namespace pi::main

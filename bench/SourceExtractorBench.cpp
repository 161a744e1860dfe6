/*
 * Measures extracting translatable strings from a tree of 10,000 small source files on disk. The
 * tree is written to a temporary folder before timing, then the extractor is run over it with the
 * default exclusions, given the path of a catalog inside the project. File reading is therefore
 * part of the measured time, while creating the files is not.
 */
#include "core/extraction/SourceDefaults.h"
#include "core/extraction/SourceExtractor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace VelaCore;
namespace fs = std::filesystem;

namespace {

// A project of small PHP, JavaScript, Python and C files in 100 folders, made once and removed at exit.
class Project {
public:
    explicit Project(int files) {
        std::string tmpl = (fs::temp_directory_path() / "quillmarch-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in this buffer, so the string must be
        // modifiable and holds the real folder afterwards.
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        root_ = tmpl;
        static const char *const extensions[] = {"php", "js", "py", "c"};
        for (int i = 0; i < files; ++i) {
            // 100 is a multiple of 4, so a folder holds a single language: files 5 and 105 both
            // land in module5 and both are JavaScript.
            const fs::path folder = root_ / ("module" + std::to_string(i % 100));
            fs::create_directories(folder);
            const std::string ext = extensions[i % 4];
            std::ofstream(folder / ("file" + std::to_string(i) + "." + ext)) << source(ext, i);
        }
    }
    ~Project() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path catalog() const { return root_ / "languages" / "project.pot"; }

private:
    static std::string source(const std::string &ext, int n) {
        // Numbers repeat after 700 files, and 700 is a multiple of 4, so file 700 has the same
        // text as file 0 and the project holds many duplicate messages.
        const std::string id = std::to_string(n % 700);
        std::string body;
        if (ext == "php")
            body = "<?php\n// translators: shown on page " + id + "\necho __('Welcome " + id +
                   "');\nprintf(_n('%d item', '%d items', $n), $n);\necho _x('Post', 'noun');\n"
                   "$x = array('a' => 1, 'b' => foo($bar, baz()));\n";
        else if (ext == "js")
            body = "import { __ } from '@wordpress/i18n';\n// translators: label " + id +
                   "\nconst label = __('Save " + id +
                   "');\nconst n = _n('%d file', '%d files', count);\nexport default { label, n };\n";
        else if (ext == "py")
            body = "from gettext import gettext as _\n\n\ndef run(n):\n    # translators: title " + id +
                   "\n    print(_('Window " + id + "'))\n    print(ngettext('%d row', '%d rows', n) % n)\n";
        else
            body = "#include <libintl.h>\n/* translators: error " + id + " */\nconst char *e = _(\"Error " +
                   id + "\");\nint f(int n) { return printf(ngettext(\"%d byte\", \"%d bytes\", n), n); }\n";
        for (int k = 0; k < 12; ++k)
            body += (ext == "py" ? "# " : "// ") + std::string("filler line ") + std::to_string(k) + "\n";
        return body;
    }

    fs::path root_;
};

void BM_ExtractProject(benchmark::State &state) {
    // Static, so the files are written on the first call and reused if the benchmark function is
    // entered again.
    static const Project project(10000);
    SourceSettings settings;
    // Seen from the catalog's languages folder, ".." is the project root.
    settings.basePath = "..";
    settings.paths = {"."};
    settings.excludedPaths = SourceDefaults::exclusions();
    for (auto _ : state) {
        auto result = SourceExtractor::extract(settings, project.catalog());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ExtractProject)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Writes the seed corpora of the fuzz targets from the tests' fixtures:
//   fuzz_seeds OUT   (makes OUT/records, OUT/extract, OUT/url, ...)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "fixtures/archive_builder.hpp"
#include "fixtures/minisign_signer.hpp"
#include "fixtures/pe_builder.hpp"
#include "model/records.hpp"

namespace stdfs = std::filesystem;
using namespace velkin;

namespace {

stdfs::path out_root;

void seed(const std::string& target, const std::string& bytes) {
    static std::map<std::string, int> counts;
    auto dir = out_root / target;
    stdfs::create_directories(dir);
    std::ofstream(dir / ("seed-" + std::to_string(++counts[target])), std::ios::binary) << bytes;
}

std::string read_all(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string file_bytes(const stdfs::path& p) {
    std::string bytes = read_all(p);
    stdfs::remove(p);
    return bytes;
}

// The selector byte is the record's index in fuzz_records.cpp's table.
template <class T>
void record(char selector, const T& value) {
    seed("records", std::string(1, selector) + model::to_compact(value));
    seed("records", std::string(1, selector) + model::to_pretty(value));
}

void records() {
    using namespace model;
    record(0, PersistedState{});
    record(1, AppSettings{});
    record(2, InstalledPluginRecord{});
    record(3, InstallHistoryEntry{});
    record(4, InstallBackupRecord{});
    record(5, InstallRequest{});
    auto catalog = read_text<std::vector<PluginCatalogEntry>>(read_all(VELKIN_SOURCE_DIR "/src/catalog/curated.json"));
    if (catalog.ok()) {
        record(6, catalog.value().front());
        record(7, catalog.value());
    }
    record(8, GitHubApiRelease{});
    record(9, UpdateMetadataResponse{});
    seed("records", std::string(1, 10) +
                        R"({"apiKey":"k","apiHost":"h","eventName":"e","distinctId":"d","properties":)"
                        R"({"a":[1,-2,3.5e2,"\u00e9\ud83d\ude00",{"x":[]}],"t":true,"n":null}})");
    record(11, SupportSubmissionRequest{});
    record(12, SupportSubmissionResponse{});
    seed("records", std::string(1, 0) + R"({"settings":{"theme":"dark","obsPath":"/obs"},"installedPlugins":{},)"
                                          R"("installHistory":[],"x":{"deep":[[[{"y":"\ud800\udc00"}]]]}})");
}

void extract() {
    using testing::TarItem;
    auto tmp = out_root / "tmp-archive";
    seed("extract", testing::raw_zip({{"plugin/bin/a.dll", "MZ"}, {"plugin/data/", ""}, {"plugin/readme.txt", "hi"}}));
    seed("extract", testing::raw_zip({{"../evil.txt", "x"}, {"/abs.txt", "y"}, {"a\\..\\b", "z"}}));
    testing::write_zip(tmp, {{"obs-plugins/64bit/p.dll", std::string(3000, 'a')}, {"data/", ""}});
    seed("extract", file_bytes(tmp));
    // End records: the reader looks at the last 64 KiB only, so these need inputs that large.
    using testing::ExtraEndRecords;
    const std::string small = testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}});
    seed("extract", testing::with_extra_end_records(small, 2978));
    seed("extract", testing::with_extra_end_records(small, 8, ExtraEndRecords::SameDirectory));
    seed("extract", testing::with_extra_end_records(small, 8, ExtraEndRecords::PastThemselves));
    std::vector<testing::ZipItem> many;
    for (int i = 0; i < 1500; ++i) many.push_back({"p/" + std::to_string(i), std::string(1, static_cast<char>('a' + i % 26))});
    const std::string large = testing::raw_zip(many);
    seed("extract", large);
    seed("extract", testing::with_extra_end_records(large, 8, ExtraEndRecords::SameDirectory));
    seed("extract", testing::with_extra_end_records(large, 8, ExtraEndRecords::PastThemselves));
    testing::EndRecord zip64 = testing::directory_of(large);
    zip64.zip64 = true;
    seed("extract", testing::with_end_records(large, {zip64}));
    testing::write_tar(tmp, {{"plugin/a.txt", "hello"}, {"plugin/sub", "", TarItem::Kind::Dir}});
    seed("extract", file_bytes(tmp));
    testing::write_tar(tmp, {{"a", "1"},
                             {"l", "", TarItem::Kind::Symlink, "/etc/passwd"},
                             {"h", "", TarItem::Kind::Hardlink, "a"},
                             {"f", "", TarItem::Kind::Fifo},
                             {"../up", "2"}});
    seed("extract", file_bytes(tmp));
}

void url() {
    auto cases = json::Value::parse(read_all(VELKIN_SOURCE_DIR "/tests/installs/fixtures/url_cases.json"));
    std::size_t k = 0;
    for (const auto& c : cases) {
        if (k++ % 5) continue;  // a fifth of the table is plenty
        std::string input = c["input"].get<std::string>();
        seed("url", c["base"].is_null() ? input : c["base"].get<std::string>() + "\n" + input);
    }
}

void page_links() {
    seed("page_links", R"(<html><a href="/files/plugin-1.2.zip">zip</a> <a href='https://github.com/o/r/releases/download/v1/p.tar.xz'>x</a>)"
                       R"(<img src="logo.png"> see https://example.com/a.exe?x=1, or (http://b.example/y).</html>)");
    seed("page_links", "https://a.example/page\xF0 https://b.example/pkg.zip\xC3 \"<br>https://c.example/\xE3\x80\x80x");
    seed("page_links", "Plugin%20Setup%20%28x64%29%5B1%5D.exe?token=1");
    seed("page_links", std::string(250, '\x80') + "..");
}

void pe() {
    using test_support::PeFixture;
    PeFixture a;
    a.product_version = {30, 1, 2, 0};
    seed("pe", std::string(reinterpret_cast<const char*>(test_support::build_pe_image(a).data()),
                           test_support::build_pe_image(a).size()));
    PeFixture b;
    b.pe32 = true;
    b.file_version = {27, 0, 1, 5};
    auto img = test_support::build_pe_image(b);
    seed("pe", std::string(img.begin(), img.end()));
    PeFixture c;
    c.with_version_resource = false;
    img = test_support::build_pe_image(c);
    seed("pe", std::string(img.begin(), img.end()));
}

void minisign() {
    test_support::MinisignSigner signer;
    const std::string comment = "timestamp:1700000000\tfile:velkin.AppImage version:1.2.0";
    std::string key = signer.public_key_file();
    seed("minisign", key + std::string(1, '\0') + signer.signature_file(key, comment));
    seed("minisign", key + std::string(1, '\0') + signer.signature_file(key, comment, false));
    seed("minisign", signer.public_key_base64() + std::string(1, '\0') + signer.signature_base64(key, comment));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds OUT-FOLDER\n", stderr);
        return 2;
    }
    out_root = argv[1];
    records();
    extract();
    url();
    page_links();
    pe();
    minisign();
    return 0;
}

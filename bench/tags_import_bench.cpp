// What a tags file of 10,000 rows costs to take in, step by step, as
// --tags-from takes it: the bytes made UTF-8 (as they are, or from UTF-16
// or Windows-1252), the rows read, each matched to one of 10,000 clips and
// planned against its fields. The file is the export of those clips, as a
// spreadsheet gives it back: unchanged (no cell stored), with every TAKE
// edited (one store a row), and in the forms spreadsheets save (3.0,
// 9:14:00 AM, a date with its time). bench/tags_import_bench.sh times the
// whole tool over the same number of clips on the disk.
//
//   cmake --build build --target tags_import_bench && build/tags_import_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "exthdr/codec_ext_header.h"
#include "metaio/clip_matcher.h"
#include "metaio/csv.h"
#include "metaio/tag_table.h"
#include "tools/avi_builder.h"

namespace {

using namespace sw;
using namespace sw::metaio;

constexpr int kRows = 10000;

struct Card {
    std::vector<ClipFields> fields;
    ClipMatcher clips;
    std::string exported;  // the export, UTF-8
    std::string edited;    // every TAKE changed
    std::string forms;     // numbers, times and dates as a spreadsheet saves them
    std::string utf16;
    std::string windows1252;
};

std::string Name(int i) { return "/footage/2026-12-22/card_07/A001C" + std::to_string(i) + "_221226_R1AB.avi"; }

// TAKE, SHOT and SCEN as the row holds them, with the commas around them;
// built piece by piece, as GCC 12 warns (-Wrestrict) of "," + a string.
std::string Numbers(int take, const char* rest) {
    std::string cells(",");
    cells += std::to_string(take);
    cells += rest;
    return cells;
}

const Card& TheCard() {
    static const Card card = [] {
        Card c;
        std::vector<std::uint8_t> bytes = avi::RecordBuilder().With([](CodecExtHeader& r) {
            avi::FillEveryField(r);
            r.set_reel_name("Caf\xC3\xA9 A001");
        }).Build();
        CodecExtHeader record{std::span<std::uint8_t>(bytes)};
        c.exported = c.edited = c.forms = CsvHeaderLine();
        for (int i = 0; i < kRows; ++i) {
            record.set_take_number(static_cast<std::uint16_t>(1 + i % 999));
            c.fields.push_back(ReadClipFields(record));
            c.clips.Add(Name(i), Name(i).substr(28));
            const std::string row = CsvRowLine(Name(i), c.fields.back());
            c.exported += row;
            std::string edited = row;
            const std::string take = Numbers(1 + i % 999, ",12,42,");
            edited.replace(edited.find(take), take.size(), Numbers(1000 + i % 999, ",12,42,"));
            c.edited += edited;
            std::string forms = row;
            forms.replace(forms.find(",15:24:05,"), 10, ",3:24:05 PM,");
            forms.replace(forms.find(",2007-01-02,"), 12, ",2007-01-02 15:24:05,");
            forms.replace(forms.find(take), take.size(), Numbers(1 + i % 999, ".0,12.0,42.0,"));
            c.forms += forms;
        }
        c.utf16 = "\xFF\xFE";
        for (std::size_t at = 0; at < c.exported.size();) {
            const unsigned char lead = static_cast<unsigned char>(c.exported[at]);
            char32_t code = lead;
            std::size_t length = 1;
            if (lead >= 0xC0) {  // the export's two-byte characters only
                code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(c.exported[at + 1]) & 0x3Fu);
                length = 2;
            }
            c.utf16 += static_cast<char>(code & 0xFF);
            c.utf16 += static_cast<char>(code >> 8);
            at += length;
        }
        c.windows1252 = c.exported;
        for (std::size_t at; (at = c.windows1252.find("\xC3\xA9")) != std::string::npos;) {
            c.windows1252.replace(at, 2, "\xE9");
        }
        return c;
    }();
    return card;
}

// Every step --tags-from takes before the first clip is touched: decode,
// read each row, match it, plan it. Returns the cells to be stored.
std::size_t Import(const Card& card, const std::string& bytes, Charset charset) {
    const CsvText text = DecodeCsvFile(bytes, charset);
    TagRowReader rows(text.text);
    RowMatcher matcher(card.clips);
    TagRow row;
    std::vector<TableProblem> problems;
    std::size_t stores = 0;
    while (rows.Next(row, problems) == TagRowReader::Read::Usable) {
        const RowMatcher::Result fit = matcher.Take(row);
        if (fit.fit != RowMatcher::Fit::Clip) continue;
        stores += PlanRow(row, card.fields[fit.clip], charset).stores.size();
    }
    return stores;
}

void Run(benchmark::State& state, const std::string& bytes, Charset charset, std::size_t expectedStores) {
    const Card& card = TheCard();
    for (auto _ : state) {
        const std::size_t stores = Import(card, bytes, charset);
        if (stores != expectedStores) state.SkipWithError("the import planned other stores than expected");
        benchmark::DoNotOptimize(stores);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_Unchanged(benchmark::State& state) { Run(state, TheCard().exported, Charset::Utf8, 0); }
void BM_EveryTakeEdited(benchmark::State& state) { Run(state, TheCard().edited, Charset::Utf8, kRows); }
void BM_SpreadsheetForms(benchmark::State& state) { Run(state, TheCard().forms, Charset::Utf8, 0); }
void BM_Utf16(benchmark::State& state) { Run(state, TheCard().utf16, Charset::Utf8, 0); }
void BM_Windows1252(benchmark::State& state) { Run(state, TheCard().windows1252, Charset::Windows1252, 0); }

// The steps alone, over the unchanged export.
void BM_DecodeOnly(benchmark::State& state) {
    const std::string& bytes = TheCard().exported;
    for (auto _ : state) benchmark::DoNotOptimize(DecodeCsvFile(bytes, Charset::Utf8).text.size());
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_ReadRowsOnly(benchmark::State& state) {
    const std::string& text = TheCard().exported;
    for (auto _ : state) {
        TagRowReader rows(text);
        TagRow row;
        std::vector<TableProblem> problems;
        std::size_t n = 0;
        while (rows.Next(row, problems) == TagRowReader::Read::Usable) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_Unchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTakeEdited)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadsheetForms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Windows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRowsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

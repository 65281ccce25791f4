/*
 * Builds the JSON objects that report on a clip, on an undone clip and on a whole run, each
 * returned as one string. The three public writers fill a JsonWriter of their own in a fixed order
 * of keys, through small helpers that write into the object the caller has opened. A part with
 * nothing to tell is mostly written as null and not left out, so that readers find the same keys.
 * SealReports prepares the seal data that ClipJsonLine later prints, and SplitLines cuts a text
 * into separate lines.
 */
#include "metaio/clip_json.h"

#include "metaio/json_writer.h"

namespace sw::metaio {

namespace {

// The hex form is written every time, unlike the one in WriteFieldsJson, which appears only for a
// text that is not valid UTF-8. A reader can thus count on finding the exact bytes of a name.
void WriteName(JsonWriter& json, std::string_view key, std::string_view name) {
    json.Key(key).String(name);
    json.Key(std::string(key) + "_hex").String(HexBytes(name));
}

void WritePair(JsonWriter& json, std::string_view key, const std::optional<FrameSizes::Pair>& pair) {
    json.Key(key);
    if (!pair) {
        json.Null();
        return;
    }
    json.BeginObject().Key("width").Integer(pair->width).Key("height").Integer(pair->height).EndObject();
}

// Text, or null where there is none.
void WriteText(JsonWriter& json, std::string_view key, const std::optional<std::string>& text) {
    json.Key(key);
    if (text) {
        json.String(*text);
    } else {
        json.Null();
    }
}

// No lines give an empty array, not null.
void WriteLines(JsonWriter& json, std::string_view key, const std::vector<std::string>& lines) {
    json.Key(key).BeginArray();
    for (const std::string& line : lines) json.String(line);
    json.EndArray();
}

// The nearest seal, or null for a clip none seals.
void WriteSealed(JsonWriter& json, const std::vector<SealReport>& seals) {
    json.Key("sealed");
    if (seals.empty()) {
        json.Null();
        return;
    }
    // Only the first report is written, so the list must have the nearest seal at the front.
    // SealReports keeps the order it is given.
    const SealReport& seal = seals.front();
    json.BeginObject();
    json.Key("folder").String(seal.folder);
    json.Key("through");
    // Here an empty string is what marks the missing value, hence null instead of "".
    if (seal.through.empty()) {
        json.Null();
    } else {
        json.String(seal.through);
    }
    json.Key("generation");
    if (seal.generation) {
        json.Integer(*seal.generation);
    } else {
        json.Null();
    }
    json.Key("hashes").BeginObject();
    // The format names become keys, so each format should occur once in the list.
    for (const auto& [format, value] : seal.hashes) json.Key(format).String(value);
    json.EndObject();
    WriteText(json, "unreadable", seal.unreadable);
    json.EndObject();
}

}  // namespace

// Makes one report for each seal, in the same order, with copies of the texts.
std::vector<SealReport> SealReports(const seal::ClipSeals& seals) {
    std::vector<SealReport> out;
    for (const seal::Seal& seal : seals.seals) {
        SealReport report;
        report.folder = seal.folder;
        report.through = seal.through;
        // An unreadable seal gets the problem's text and no generation, so WriteSealed prints its
        // generation as null. Its hashes, if it lists formats, are still reported below.
        if (seal.unreadable) {
            report.unreadable = seal::ProblemText(*seal.unreadable);
        } else {
            report.generation = seal.newestGeneration;
        }
        for (const seal::HashFormat format : seal.formats) {
            const seal::SealHash* hash = seal.Original(format);
            // Only failed ones: the first of them is what it was recorded as.
            for (const seal::SealHash& recorded : seal.hashes) {
                // The test for null makes the first match stay; later hashes of the same format do
                // not replace it, nor one that Original has found.
                if (hash == nullptr && recorded.format == format) hash = &recorded;
            }
            report.hashes.emplace_back(std::string(seal::HashFormatName(format)), hash->value);
        }
        out.push_back(std::move(report));
    }
    return out;
}

// Gives an empty text for No, so callers that want null there have to test for No themselves, as
// ClipJsonLine does.
std::string_view NotHandledText(NotHandled why) {
    switch (why) {
        case NotHandled::No: break;
        case NotHandled::CodecStreamNotFirst: return "this codec's stream is not the first stream; not handled";
    }
    return {};
}

// The keys are the same for clips with and without a record, apart from the "_hex" keys of texts
// that are not valid UTF-8 and from "sealed", which depends on clip.seals.
std::string ClipJsonLine(const ClipReport& clip) {
    JsonWriter json;
    json.BeginObject();
    WriteName(json, "file", clip.file);
    json.Key("codec").Bool(clip.codec);
    json.Key("reason");
    // A clip that is not handled gives that as its reason, even when an outcome reason is set as
    // well.
    if (clip.notHandled != NotHandled::No) {
        json.String(NotHandledText(clip.notHandled));
    } else if (clip.outcomeReason) {
        json.String(*clip.outcomeReason);
    } else {
        json.Null();
    }
    if (clip.record) {
        json.Key("version").Integer(clip.record->version);
        json.Key("size").Integer(clip.record->size);
        WriteFieldsJson(json, *clip.record);
    } else {
        json.Key("version").Null().Key("size").Null();
        // A default ClipFields holds no values, so every tag code is still written, each with
        // null.
        WriteFieldsJson(json, ClipFields{});
    }
    json.Key("frame").BeginObject();
    WritePair(json, "avih", clip.frame.avih);
    WritePair(json, "bitmap", clip.frame.bitmap);
    WritePair(json, "encoded", clip.frame.encoded);
    json.EndObject();
    json.Key("items");
    if (clip.items) {
        json.BeginArray();
        for (const FrameItem& item : clip.items.value()) {
            // The code's first character is in the lowest byte: 0x34363248 gives 48, 32, 36, 34 in
            // hex, which reads H264.
            const char code[4] = {static_cast<char>(item.fourcc & 0xFF), static_cast<char>((item.fourcc >> 8) & 0xFF),
                                  static_cast<char>((item.fourcc >> 16) & 0xFF),
                                  static_cast<char>(item.fourcc >> 24)};
            json.BeginObject();
            // The length is given because the array has no NUL at its end.
            json.Key("code").String(std::string_view(code, 4));
            // Views the first byte of the type as a string of one character.
            json.Key("type").String(std::string_view(reinterpret_cast<const char*>(&item.type), 1));
            json.Key("size").Integer(item.size);
            // The payload can be any bytes, so it is written as hex.
            json.Key("value").String(HexBytes(item.payload));
            json.EndObject();
        }
        json.EndArray();
    } else {
        json.Null();
    }
    WriteLines(json, "messages", clip.messages);
    json.Key("written").Bool(clip.written);
    json.Key("outcome").String(clip.outcome);
    WriteText(json, "error", clip.error);
    json.Key("structure");
    if (clip.structure) {
        json.BeginObject();
        json.Key("verdict").String(clip.structure->verdict);
        json.Key("reason").String(clip.structure->reason);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("changes");
    if (clip.changes) {
        json.BeginArray();
        // In each change exactly one of "field" and "bytes" is null, and change.bytes decides
        // which.
        for (const changes::FieldChange& change : *clip.changes) {
            json.BeginObject();
            // A stretch of bytes no field covers is named by where it lies.
            json.Key("field");
            if (change.bytes) {
                json.Null();
            } else {
                json.String(change.field);
            }
            json.Key("bytes");
            if (change.bytes) {
                json.BeginObject().Key("offset").Integer(change.bytes->offset);
                json.Key("length").Integer(static_cast<std::int64_t>(change.bytes->length)).EndObject();
            } else {
                json.Null();
            }
            WriteText(json, "from", change.from);
            WriteText(json, "to", change.to);
            json.EndObject();
        }
        json.EndArray();
    } else {
        json.Null();
    }
    // Three cases: without clip.seals the key is missing, with an empty list it is null, and
    // otherwise it holds the first seal.
    if (clip.seals) WriteSealed(json, *clip.seals);
    json.EndObject();
    return json.Take();
}

std::string UndoClipJsonLine(const UndoClipReport& clip) {
    JsonWriter json;
    json.BeginObject();
    WriteName(json, "file", clip.file);
    json.Key("verdict").String(clip.verdict);
    WriteText(json, "reason", clip.reason);
    WriteLines(json, "messages", clip.messages);
    json.Key("written").Bool(clip.written);
    WriteText(json, "error", clip.error);
    json.EndObject();
    return json.Take();
}

std::string RunJsonLine(const RunReport& run) {
    JsonWriter json;
    json.BeginObject();
    // Written first, so a reader can tell this line from the clip lines, which begin with "file".
    json.Key("run").Bool(true);
    json.Key("schema_version").Integer(JSON_SCHEMA_VERSION);
    json.Key("summary").BeginObject();
    json.Key("clips").Integer(run.summary.clips);
    json.Key("written").Integer(run.summary.written);
    json.Key("unchanged").Integer(run.summary.unchanged);
    json.Key("skipped").Integer(run.summary.skipped);
    json.Key("failed").Integer(run.summary.failed);
    json.EndObject();
    WriteText(json, "unknown_option", run.unknownOption);
    // With no verdicts this is an empty array, while "undo_log" below is null when there is no log
    // to report.
    json.Key("undo").BeginArray();
    for (const UndoVerdict& verdict : run.undo) {
        json.BeginObject();
        WriteName(json, "file", verdict.file);
        json.Key("verdict").String(verdict.verdict);
        json.Key("message").String(verdict.message);
        json.EndObject();
    }
    json.EndArray();
    json.Key("undo_log");
    if (run.undoLog) {
        json.BeginObject();
        WriteName(json, "file", run.undoLog->file);
        json.Key("usable").Bool(run.undoLog->usable);
        json.Key("records").Integer(static_cast<std::int64_t>(run.undoLog->records));
        json.Key("skipped").BeginArray();
        // Each stretch that was passed over is given by its offset and length.
        for (const UndoLogReport::Stretch& stretch : run.undoLog->skipped) {
            json.BeginObject();
            json.Key("offset").Integer(static_cast<std::int64_t>(stretch.offset));
            json.Key("length").Integer(static_cast<std::int64_t>(stretch.length));
            json.EndObject();
        }
        json.EndArray();
        WriteLines(json, "warnings", run.undoLog->warnings);
        json.EndObject();
    } else {
        json.Null();
    }
    WriteLines(json, "messages", run.messages);
    json.Key("exit").Integer(run.exitValue);
    json.EndObject();
    return json.Take();
}

// Cuts at each line feed and copies the pieces, so they do not depend on the text afterwards.
// "a\n\nb\n" gives a, an empty line and b: the feed at the end starts no further line, and an
// empty text gives no lines. A carriage return before the feed stays in its line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        // Without another feed the substr above has already taken all the rest; going on would add
        // 1 to npos.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace sw::metaio

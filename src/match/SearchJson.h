#pragma once
// The JSON `qakb-cli search` prints, byte for byte as QJsonDocument::toJson()
// (indented) writes it, built piece by piece: a search with a hundred
// thousand hits costs more to put into a document than to find.
//
//   {
//       "count": 2,
//       "filter": [ ...lines... ],
//       "hits": [ { "P": 5, "Q2": "...", "rowid": 7 }, ... ]
//   }
//
// "hits" is left out when only the count was asked for. What a hit prints
// for P and Q2 (hitFields) is written by the program that knows the values;
// the search file keeps it per row. No Qt here: qakb-cli's quick search
// prints with it too.
#include <cstdint>
#include <string>
#include <string_view>

namespace qakb::searchjson {

// Between a hit's P and its Q2, both written as JSON values.
constexpr std::string_view kBetweenPAndQ2 = ",\n            \"Q2\": ";

// Well-formed UTF-8 as the inside of a JSON string: '"', '\' and the
// control characters escaped, everything else as it is.
inline void appendEscaped(std::string &out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    for (const char ch : utf8) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u != '"' && u != '\\') {
            out += ch;
            continue;
        }
        out += '\\';
        switch (u) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 0x8: out += 'b'; break;
        case 0xc: out += 'f'; break;
        case 0xa: out += 'n'; break;
        case 0xd: out += 'r'; break;
        case 0x9: out += 't'; break;
        default:
            out += "u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        }
    }
}

// A JSON string of well-formed UTF-8.
inline void appendString(std::string &out, std::string_view utf8)
{
    out += '"';
    appendEscaped(out, utf8);
    out += '"';
}

// The count and the filter's lines (each already a JSON string).
inline void appendHead(std::string &out, size_t count)
{
    out += "{\n    \"count\": ";
    out += std::to_string(count);
    out += ",\n    \"filter\": [";
}

inline void appendLine(std::string &out, bool first, std::string_view jsonString)
{
    out += first ? "\n        " : ",\n        ";
    out += jsonString;
}

inline void appendHitsStart(std::string &out)
{
    out += "\n    ],\n    \"hits\": [";
}

// One hit: `fields` is P and Q2 as JSON values joined by kBetweenPAndQ2;
// what comes before and after them.
inline void appendHitStart(std::string &out, bool first)
{
    out += first ? "\n        {\n            \"P\": " : ",\n        {\n            \"P\": ";
}

inline void appendHitEnd(std::string &out, int64_t rowid)
{
    out += ",\n            \"rowid\": ";
    out += std::to_string(rowid);
    out += "\n        }";
}

inline void appendHit(std::string &out, bool first, std::string_view fields, int64_t rowid)
{
    appendHitStart(out, first);
    out += fields;
    appendHitEnd(out, rowid);
}

// After the last line when there are no hits to list, else after the last hit.
inline void appendEnd(std::string &out)
{
    out += "\n    ]\n}\n";
}

} // namespace qakb::searchjson

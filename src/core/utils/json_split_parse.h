#pragma once

#include <QByteArrayView>

#include <nlohmann/json.hpp>

// Parsing of big replies (a list of ten thousand records) on several threads.
// One thread took a fifth of a second on a list of ten thousand records, most
// of it faulting in the pages of the tree it built. The largest list reached
// from the top through object members only (the "data" of a reply, or its
// "records") is cut between its elements; the pieces and the rest of the text
// are parsed apart, on the thread pool, and put back together. The result is
// always what JsonDepth::parseOrDiscarded gives for the same text.
namespace JsonSplitParse {

struct Sizes
{
    // Smaller texts are parsed in one piece.
    qsizetype minSplitBytes = 512 * 1024;
    // The least text of elements parsed as one piece.
    qsizetype minPieceBytes = 128 * 1024;
};

// The parsed value, or a discarded value for text that is not JSON or nests
// deeper than JsonDepth::kMaxDepth. Never throws (but for memory).
nlohmann::ordered_json parseOrDiscarded(QByteArrayView utf8, Sizes sizes = {});

} // namespace JsonSplitParse

#include "model/asc_reader.h"

#include <cfloat>

namespace vx {

namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr uint32_t kMaxSignificantDigits = 9;
constexpr int kMaxFractionDigits = 7;
constexpr double kPow10[kMaxFractionDigits + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// The shortest lines the scanner can take as a vertex ("Vert", the three axis letters and three
// one-character numbers) and as a face ("Face", its number and three corners, each after a
// separator). Counts that lines of this size could not fill into the image are not the image's.
constexpr uint64_t kLeastVertexLineBytes = 10;
constexpr uint64_t kLeastFaceLineBytes = 11;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every search stops at `end`: a block's lines are looked for only up to the next block, so a block
// with fewer lines than announced never takes the lines of the next one.
size_t findText(std::string_view text, size_t from, size_t end, std::string_view needle) {
    if (from >= end) return kNone;
    size_t at = text.substr(0, end).find(needle, from);
    return at;
}

size_t findChar(std::string_view text, size_t from, size_t end, char c) {
    for (size_t i = from; i < end; ++i)
        if (text[i] == c) return i;
    return kNone;
}

size_t findDigit(std::string_view text, size_t from, size_t end) {
    for (size_t i = from; i < end; ++i)
        if (isDigit(text[i])) return i;
    return kNone;
}

size_t findNumberStart(std::string_view text, size_t from, size_t end) {
    for (size_t i = from; i < end; ++i)
        if (isDigit(text[i]) || text[i] == '.' || text[i] == '-') return i;
    return kNone;
}

// Last digit of the run starting at a digit.
size_t runEnd(std::string_view text, size_t digit) {
    size_t i = digit;
    while (i + 1 < text.size() && isDigit(text[i + 1])) ++i;
    return i;
}

// The two counts of a "Tri-mesh" line, found from its "Vertices" keyword.
struct BlockHeader {
    uint32_t vertices = 0;
    uint32_t faces = 0;
    size_t faceCountEnd = 0;  // last digit of the face count
};

std::optional<BlockHeader> readBlockHeader(std::string_view text, size_t keyword) {
    const size_t size = text.size();
    size_t digit = findDigit(text, keyword + 8, size);
    if (digit == kNone) return std::nullopt;
    BlockHeader header;
    size_t last = runEnd(text, digit);
    header.vertices = parseAscInteger(text, last);
    size_t face = findText(text, last + 1, size, "Face");
    if (face == kNone) return std::nullopt;
    digit = findDigit(text, face + 4, size);
    if (digit == kNone) return std::nullopt;
    last = runEnd(text, digit);
    header.faces = parseAscInteger(text, last);
    header.faceCountEnd = last;
    return header;
}

// Where the walk writes; null destinations only count and check.
struct AscWalk {
    std::string_view text;
    Float3* vertexDest = nullptr;
    Face* faceDest = nullptr;
    uint64_t vertices = 0;  // totals of the blocks before the current one
    uint64_t faces = 0;
};

// Reads the vertex lines of one block; returns the position the face search starts after.
size_t readBlockVertices(AscWalk& walk, const BlockHeader& header, size_t end) {
    std::string_view text = walk.text;
    size_t pos = header.faceCountEnd;
    size_t list = findText(text, pos + 1, end, "Vert");
    if (list == kNone) return pos;
    pos = list + 1;
    for (uint32_t i = 0; i < header.vertices; ++i) {
        size_t line = findText(text, pos + 1, end, "Vert");
        if (line == kNone) return pos;
        size_t at = line;
        float xyz[3];
        for (int axis = 0; axis < 3; ++axis) {
            size_t letter = findChar(text, at + 1, end, char('X' + axis));
            if (letter == kNone) return pos;
            size_t number = findNumberStart(text, letter + 1, end);
            if (number == kNone) return pos;
            xyz[axis] = parseAscFloat(text, number);
            at = number;
        }
        pos = at;
        if (walk.vertexDest) walk.vertexDest[walk.vertices + i] = {xyz[0], xyz[1], xyz[2]};
    }
    return pos;
}

// Reads the face lines of one block; false for a corner at or past the block's vertices.
bool readBlockFaces(AscWalk& walk, const BlockHeader& header, size_t pos, size_t end) {
    std::string_view text = walk.text;
    size_t list = findText(text, pos + 1, end, "Face");
    if (list == kNone) return true;
    pos = list;
    for (uint32_t j = 0; j < header.faces; ++j) {
        size_t line = findText(text, pos + 1, end, "Face");
        if (line == kNone) return true;
        size_t number = findDigit(text, line + 4, end);
        if (number == kNone) return true;
        size_t at = runEnd(text, number);
        uint32_t corners[3];
        for (uint32_t& corner : corners) {
            size_t digit = findDigit(text, at + 1, end);
            if (digit == kNone) return true;
            size_t last = runEnd(text, digit);
            corner = parseAscInteger(text, last);
            if (corner >= header.vertices) return false;
            at = last + 2;
        }
        pos = at;
        if (walk.faceDest) {
            uint32_t base = uint32_t(walk.vertices);
            walk.faceDest[walk.faces + j] = {base + corners[0], base + corners[1], base + corners[2]};
        }
    }
    return true;
}

// Every block in turn; false for a rejected image.
bool walkAsc(AscWalk& walk) {
    std::string_view text = walk.text;
    const size_t size = text.size();
    size_t keyword = findText(text, 0, size, "Vertices");
    if (keyword == kNone) return false;
    std::optional<BlockHeader> header = readBlockHeader(text, keyword);
    if (!header) return false;
    while (true) {
        size_t next = findText(text, header->faceCountEnd + 1, size, "Vertices");
        size_t end = next == kNone ? size : next;
        uint64_t vertices = walk.vertices + header->vertices;
        uint64_t faces = walk.faces + header->faces;
        if (vertices > kMaxAscVertices || faces > kMaxAscFaces ||
            vertices * kLeastVertexLineBytes + faces * kLeastFaceLineBytes > size)
            return false;
        size_t pos = readBlockVertices(walk, *header, end);
        if (!readBlockFaces(walk, *header, pos, end)) return false;
        walk.vertices = vertices;
        walk.faces = faces;
        if (next == kNone) break;
        header = readBlockHeader(text, next);
        if (!header) break;
    }
    // Faces that were never read stay (0, 0, 0) and need a vertex 0 to refer to.
    return walk.faces == 0 || walk.vertices > 0;
}

std::string_view textOf(const uint8_t* image, size_t size) {
    return size ? std::string_view(reinterpret_cast<const char*>(image), size) : std::string_view();
}

}  // namespace

uint32_t parseAscInteger(std::string_view text, size_t lastDigit) {
    if (lastDigit >= text.size()) return 0;
    uint32_t value = 0;
    uint32_t scale = 1;
    uint32_t k = 0;
    for (size_t i = lastDigit + 1; i-- > 0 && isDigit(text[i]); ++k) {
        uint32_t digit = uint32_t(text[i] - '0');
        if (k < kMaxSignificantDigits) {
            value += digit * scale;
            scale *= 10;
        } else if (digit != 0) {
            return 0xFFFFFFFFu;
        }
    }
    return value;
}

float parseAscFloat(std::string_view text, size_t pos) {
    const size_t size = text.size();
    bool negative = pos < size && text[pos] == '-';
    if (negative) ++pos;
    double value = 0.0;
    for (; pos < size && isDigit(text[pos]); ++pos) value = value * 10.0 + double(text[pos] - '0');
    if (pos < size && text[pos] == '.') {
        ++pos;
        for (int k = 1; pos < size && isDigit(text[pos]); ++pos, ++k)
            if (k <= kMaxFractionDigits) value += double(text[pos] - '0') / kPow10[k];
    }
    // Out-of-range conversion to float is undefined; a huge coordinate saturates instead.
    if (value > double(FLT_MAX)) value = double(FLT_MAX);
    return negative ? -float(value) : float(value);
}

std::optional<MeshCounts> countAscObject(const uint8_t* image, size_t size) {
    AscWalk walk;
    walk.text = textOf(image, size);
    if (!walkAsc(walk)) return std::nullopt;
    return MeshCounts{uint32_t(walk.vertices), uint32_t(walk.faces)};
}

MeshCounts readAscObject(const uint8_t* image, size_t size, Float3* vertexDest, Face* faceDest) {
    AscWalk walk;
    walk.text = textOf(image, size);
    walk.vertexDest = vertexDest;
    walk.faceDest = faceDest;
    if (!walkAsc(walk)) return {};
    return MeshCounts{uint32_t(walk.vertices), uint32_t(walk.faces)};
}

}  // namespace vx

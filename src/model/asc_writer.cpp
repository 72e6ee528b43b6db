/*
 * Turns a mesh's view vertices and faces into ASC text and writes it to a file. The whole text is
 * built in one string by small append helpers before any output starts, so running out of memory
 * is reported without touching the file. The single-value formatters go through the same helpers
 * and give the same digits as the file.
 */
#include "model/asc_writer.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <new>

#include "model/file_output.h"

namespace vx {

namespace {

constexpr int kFractionDigits = 6;

void appendUnsigned(std::string& out, uint32_t value) {
    // Ten places hold the largest value, 4294967295. Digits arrive lowest first and are copied out
    // backwards; the do loop makes 0 print as one digit.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}

// The magnitude of v; the caller writes the sign.
void appendMagnitude(std::string& out, float v) {
    float magnitude = std::fabs(v);
    // The text has no form for NaN or infinity, so they become 0 and the largest finite value.
    if (std::isnan(magnitude)) magnitude = 0.0f;
    if (std::isinf(magnitude)) magnitude = FLT_MAX;
    double whole = std::trunc(double(magnitude));
    // Exact digits of the integer part, also for magnitudes far beyond 32 bits.
    char digits[64];
    // The largest f32 has 39 integer digits, well within the buffer.
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0);
    out.append(digits, r.ptr);
    out.push_back('.');
    // Every step is exact in double for an f32 fraction, so the digits are those of the f32 value.
    double f = double(magnitude) - whole;
    // Digits are cut off, not rounded, and stop early once nothing remains, though one is always
    // written: 3 gives "3.0", 2.5 gives "2.5" and 0.1f gives "0.100000".
    for (int i = 0; i < kFractionDigits; ++i) {
        f *= 10.0;
        double digit = std::trunc(f);
        f -= digit;
        out.push_back(char('0' + int(digit)));
        if (f == 0.0) break;
    }
}

// The template puts a space before every coordinate; a set sign bit turns it into the '-'.
void appendCoordinate(std::string& out, float v) {
    // The text so far must end in the space that the sign replaces. Testing the sign bit makes
    // negative zero print as "-0.0".
    if (std::signbit(v)) out.back() = '-';
    appendMagnitude(out, v);
}

void appendCrLf(std::string& out) { out.append("\r\n"); }

void buildAscText(std::string& out, const Float3* positions, uint32_t vertexCount, const Face* faces,
                  uint32_t faceCount) {
    out.append("Ambient light color: Red=0.3 Green=0.3 Blue=0.3");
    appendCrLf(out);
    out.append("Named Object: \"Object01\"");
    appendCrLf(out);
    out.append("Tri-mesh, Vertices:  ");
    appendUnsigned(out, vertexCount);
    out.append("  Faces:  ");
    appendUnsigned(out, faceCount);
    out.append("  ");
    appendCrLf(out);
    // This heading is needed: the ASC reader skips the first "Vert" after the counts and would
    // otherwise lose vertex 0. The "Face list" heading serves the face lines in the same way.
    out.append("Vertex list: ");
    appendCrLf(out);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const Float3& p = positions[i];
        out.append("Vertex  ");
        appendUnsigned(out, i);
        out.append(" :  X:  ");
        appendCoordinate(out, p.x);
        out.append(" Y:  ");
        appendCoordinate(out, p.y);
        out.append(" Z:  ");
        appendCoordinate(out, p.z);
        appendCrLf(out);
    }
    out.append("Face list: ");
    appendCrLf(out);
    for (uint32_t j = 0; j < faceCount; ++j) {
        const Face& face = faces[j];
        out.append("Face ");
        appendUnsigned(out, j);
        out.append(" :    A: ");
        appendUnsigned(out, face.a);
        out.append("   B:  ");
        appendUnsigned(out, face.b);
        out.append("  C: ");
        appendUnsigned(out, face.c);
        out.append("   AB:1 BC:1 CA:1  ");
        appendCrLf(out);
        out.append("Material:\"r0g0b255a255\"");
        appendCrLf(out);
    }
}

}  // namespace

std::string formatUnsigned(uint32_t value) {
    std::string out;
    appendUnsigned(out, value);
    return out;
}

std::string formatCoordinate(float v) {
    // Supplies the space that appendCoordinate may overwrite; if it is still there, the value had
    // no sign and it is removed.
    std::string out(1, ' ');
    appendCoordinate(out, v);
    if (out[0] == ' ') out.erase(0, 1);
    return out;
}

std::optional<std::string> encodeAscText(const Float3* positions, uint32_t vertexCount, const Face* faces,
                                         uint32_t faceCount) {
    try {
        std::string out;
        // Room for ordinary lines; very large coordinates or indices let the text grow past it.
        out.reserve(size_t(vertexCount) * 64 + size_t(faceCount) * 96 + 65536);
        buildAscText(out, positions, vertexCount, faces, faceCount);
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool writeAscFile(const std::string& path, const Mesh& mesh, Reporter& reporter) {
    // Checks that both blocks really hold the announced counts before they are read. This failure
    // is not reported, unlike the memory failure below.
    if (mesh.viewVertices.capacity() < mesh.vertexCount || mesh.faces.capacity() < mesh.faceCount) return false;
    std::optional<std::string> text =
        encodeAscText(mesh.viewVertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount);
    if (!text) {
        reporter.reportFailure(kMemoryFail);
        return false;
    }
    return writeWholeFile(path, text->data(), text->size());
}

}  // namespace vx

// The chunk ids and record sizes of the 3DS format, shared by the reader and the writer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::format3ds {

inline constexpr uint16_t kMainChunk = 0x4D4D;
inline constexpr uint16_t kEditorChunk = 0x3D3D;
inline constexpr uint16_t kNamedObject = 0x4000;
inline constexpr uint16_t kTriangleMesh = 0x4100;
inline constexpr uint16_t kVertexList = 0x4110;
inline constexpr uint16_t kFaceList = 0x4120;

inline constexpr size_t kHeaderBytes = 6;                  // u16 id, u32 length
inline constexpr size_t kListHeaderBytes = kHeaderBytes + 2;  // and a u16 count
inline constexpr size_t kVertexRecordBytes = 12;           // three f32
inline constexpr size_t kFaceRecordBytes = 8;              // three u16 and a flags word

}  // namespace vx::format3ds

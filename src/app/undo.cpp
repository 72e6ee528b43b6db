/*
 * Records mesh edits as whole-state snapshots and moves between them. A begin call copies the
 * mesh, button states and Bezier points into `pending`; the matching end call compares that copy
 * with the workbench and pushes it on the undo list if something differs. Undo and redo share one
 * routine that swaps the live state with the newest step of one list and pushes what it took out
 * onto the other. Both lists charge their sizes to one byte total, which is held against the
 * budget by dropping the oldest undo steps. Begins and ends must pair up, as only the outermost
 * pair records.
 */
#include "app/undo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "app/bezier_editor.h"
#include "app/presentation.h"
#include "app/workbench.h"

namespace vx {

namespace {

// Every field of the Mesh is one of these: a new field must be copied and compared below.
static_assert(sizeof(Mesh) == 8 * sizeof(uint32_t) + 12 * sizeof(Block<uint8_t>),
              "the undo copy lists every block and count of the Mesh");

// The blocks of two meshes side by side. The view arrays are rewritten by every frame, so they
// take no part in telling whether a step changed anything.
template <class A, class B, class F>
void forEachBlock(A& a, B& b, bool withView, F&& f) {
    f(a.vertices, b.vertices);
    f(a.faces, b.faces);
    f(a.edges, b.edges);
    f(a.faceNormals, b.faceNormals);
    f(a.vertexNormals, b.vertexNormals);
    f(a.texCoords, b.texCoords);
    f(a.faceChunkIds, b.faceChunkIds);
    f(a.insideVertexMarks, b.insideVertexMarks);
    f(a.collidedEdges, b.collidedEdges);
    if (!withView) return;
    f(a.viewFaceNormals, b.viewFaceNormals);
    f(a.viewVertexNormals, b.viewVertexNormals);
    f(a.viewVertices, b.viewVertices);
}

// The assertion above notices only a change in the size of Mesh, not a forgotten line here. A
// count added to Mesh has to be listed both here and in sameCounts, or snapshots would lack it and
// a change to it alone would not make a step.
void copyCounts(const Mesh& from, Mesh& to) {
    to.vertexCount = from.vertexCount;
    to.faceCount = from.faceCount;
    to.edgeCount = from.edgeCount;
    to.chunkCount = from.chunkCount;
    to.collidedEdgeCount = from.collidedEdgeCount;
    to.insideVertexCount = from.insideVertexCount;
    to.nextModelVertexCount = from.nextModelVertexCount;
    to.nextModelFaceCount = from.nextModelFaceCount;
}

bool sameCounts(const Mesh& a, const Mesh& b) {
    return a.vertexCount == b.vertexCount && a.faceCount == b.faceCount && a.edgeCount == b.edgeCount &&
           a.chunkCount == b.chunkCount && a.collidedEdgeCount == b.collidedEdgeCount &&
           a.insideVertexCount == b.insideVertexCount && a.nextModelVertexCount == b.nextModelVertexCount &&
           a.nextModelFaceCount == b.nextModelFaceCount;
}

size_t meshBytes(const Mesh& mesh) {
    size_t bytes = sizeof(Mesh);
    // The mesh is passed as both sides because only the first block of each pair is measured. View
    // arrays are included, since a snapshot holds them too.
    forEachBlock(mesh, mesh, true, [&](const auto& block, const auto&) { bytes += block.bytes(); });
    return bytes;
}

// A block of the same size and content; false when it cannot be obtained.
template <class T>
bool copyBlock(const Block<T>& from, Block<T>& to) {
    // Empty means no memory at all, not zero bytes, so an absent block stays absent in the copy
    // and is not mistaken for a failed allocation.
    if (from.empty()) {
        to.reset();
        return true;
    }
    to = Block<T>::allocate(from.bytes());
    if (!to) return false;
    std::memcpy(to.data(), from.data(), from.bytes());
    return true;
}

template <class T>
bool sameBlock(const Block<T>& a, const Block<T>& b) {
    // Two absent blocks are equal and an absent one differs from any allocated one; returning here
    // also keeps null pointers away from memcmp.
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    // The comparison is bitwise: a float that went from 0.0 to -0.0 counts as a change, while a
    // NaN with the same bits does not.
    return a.bytes() == b.bytes() && std::memcmp(a.data(), b.data(), a.bytes()) == 0;
}

constexpr uint16_t kAnalysisButtons[] = {kMarkInsideVertices, kSearchChunks, kMarkCollidedEdges};

int buttonIndex(const ButtonTable& table, uint16_t id) {
    for (int i = 0; i < kButtonCount; ++i)
        if (table.buttons[i].id == id) return i;
    return -1;
}

std::string trimmedLabel(const char* label) {
    // Only trailing blanks go: "Rm dead tr  " becomes "Rm dead tr", and a label of blanks alone
    // becomes an empty string.
    std::string s(label);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void dropStep(UndoHistory& h, std::deque<UndoStep>& list, bool oldest) {
    UndoStep& step = oldest ? list.front() : list.back();
    // The size is taken off before the pop destroys the step. Clamping with min keeps the unsigned
    // total from wrapping below zero.
    h.bytes -= std::min(h.bytes, step.state.bytes);
    if (oldest)
        list.pop_front();
    else
        list.pop_back();
}

void clearRedo(UndoHistory& h) {
    while (!h.redo.empty()) dropStep(h, h.redo, false);
}

// Oldest undo steps go until `more` bytes fit the budget (or no undo step is left).
void makeRoom(UndoHistory& h, size_t more) {
    while (!h.undo.empty() && (h.bytes + more > h.budget || h.undo.size() >= kMaxUndoSteps)) dropStep(h, h.undo, true);
}

void copyBezier(const Workbench& bench, MeshSnapshot& s) {
    const BezierState& b = bench.bezier;
    for (int k = 0; k < 3; ++k) s.bezierPoints[k] = b.objects[k].points;
    s.bezierShown = b.shown;
    s.bezierOnScreen = bezierIsMesh(bench);
}

size_t bezierBytes(const Workbench& bench) {
    size_t bytes = 0;
    for (const BezierObject& o : bench.bezier.objects) bytes += o.points.size() * sizeof(Float3);
    return bytes;
}

// A copy of the current state; nothing when it does not fit the budget or memory.
std::optional<MeshSnapshot> copyState(Workbench& bench, bool keepObject) {
    UndoHistory& h = bench.undo;
    const size_t bytes =
        meshBytes(bench.mesh) + bezierBytes(bench) + (keepObject ? bench.currentObject.bytes.size() : 0);
    // Tested before makeRoom, so that a state too large for the whole budget does not cost the
    // older steps their place for nothing.
    if (bytes > h.budget) return std::nullopt;
    makeRoom(h, bytes);
    MeshSnapshot s;
    copyCounts(bench.mesh, s.mesh);
    bool ok = true;
    // After the first failed allocation `ok` stays false and the remaining blocks are skipped; the
    // partial copy is freed with `s`.
    forEachBlock(bench.mesh, s.mesh, true, [&](const auto& from, auto& to) { ok = ok && copyBlock(from, to); });
    if (!ok) return std::nullopt;
    s.states = buttonStates(bench.buttons);
    // Blocks report a failed allocation by being empty, but the standard containers throw. Both
    // end as nullopt, so the caller can let the change go on without a step.
    try {
        if (keepObject) s.object = bench.currentObject;
        copyBezier(bench, s);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    s.bytes = bytes;
    return s;
}

// Whether the step changed nothing: the Mesh, the object and every button state but that of the
// command's own button (whose advance alone is no step) as they were.
bool unchanged(const MeshSnapshot& s, const Workbench& bench, int ownButton) {
    ButtonStates now = buttonStates(bench.buttons);
    // Works on a local copy of the states, so the table itself is untouched. With ownButton at -1
    // every button counts.
    if (ownButton >= 0) now[size_t(ownButton)] = s.states[size_t(ownButton)];
    if (!sameCounts(s.mesh, bench.mesh) || s.states != now) return false;
    if (s.object && (s.object->kind != bench.currentObject.kind || s.object->bytes != bench.currentObject.bytes))
        return false;
    for (int k = 0; k < 3; ++k) {
        const std::vector<Float3>& a = s.bezierPoints[k];
        const std::vector<Float3>& b = bench.bezier.objects[k].points;
        // The sizes are equal once memcmp is reached, and the empty case is kept out because an
        // empty vector may have a null data pointer.
        if (a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Float3)) != 0))
            return false;
    }
    bool same = true;
    forEachBlock(s.mesh, bench.mesh, false, [&](const auto& a, const auto& b) { same = same && sameBlock(a, b); });
    return same;
}

// The current state, moved out of the workbench to make room for the one going in.
MeshSnapshot takeState(Workbench& bench, bool withObject) {
    MeshSnapshot s;
    // Sizes must be read before the moves below, since a moved-from Block reports 0 bytes. The
    // Bezier copy also comes first, because bezierIsMesh has to be asked while the mesh is still
    // in the workbench.
    s.bytes = meshBytes(bench.mesh) + bezierBytes(bench);
    copyBezier(bench, s);
    s.mesh = std::move(bench.mesh);
    s.states = buttonStates(bench.buttons);
    if (withObject) {
        s.bytes += bench.currentObject.bytes.size();
        s.object = std::move(bench.currentObject);
    }
    return s;
}

void putState(Workbench& bench, MeshSnapshot&& s, const std::bitset<kButtonCount>& restores) {
    bench.mesh = std::move(s.mesh);
    for (int i = 0; i < kButtonCount; ++i)
        if (restores[size_t(i)]) bench.buttons.buttons[i].state = s.states[size_t(i)];
    if (s.object) bench.currentObject = std::move(*s.object);
    BezierState& b = bench.bezier;
    for (int k = 0; k < 3; ++k) b.objects[k].points = std::move(s.bezierPoints[k]);
    b.shown = s.bezierShown;
    // The stamp is made from the mesh just moved in, so this has to follow the first assignment. A
    // default stamp is stored when the mesh was not the Bezier surface.
    b.stamp = s.bezierOnScreen ? meshStamp(bench.mesh) : MeshStamp{};
    b.drag = BezierDrag{};
}

// Undo and redo are one move between the two lists.
bool moveStep(Workbench& bench, std::deque<UndoStep>& from, std::deque<UndoStep>& to, const char* verb) {
    UndoHistory& h = bench.undo;
    // An edit still in progress is closed first, before `from` is tested. Ending it may push an
    // undo step, which this undo then takes back, or clear the redo list, which leaves a redo with
    // nothing to do.
    if (h.pointerStepOpen) {
        h.pointerStepOpen = false;
        endMeshStep(bench);
    }
    if (from.empty()) {
        showNotice(bench, std::string("Nothing to ") + verb);
        return false;
    }
    UndoStep step = std::move(from.back());
    from.pop_back();
    h.bytes -= std::min(h.bytes, step.state.bytes);
    UndoStep back;
    back.name = step.name;
    back.restores = step.restores;
    // The object is taken out only if the step brings another one in; otherwise the workbench
    // would be left with a moved-from object. Passing on the same `restores` makes the opposite
    // move touch the same buttons.
    back.state = takeState(bench, step.state.object.has_value());
    putState(bench, std::move(step.state), step.restores);
    // The state taken out can be larger than the one put in, so the total may pass the budget.
    // After an undo the oldest undo steps then go; after a redo `to` is the undo list itself and
    // nothing is dropped.
    h.bytes += back.state.bytes;
    to.push_back(std::move(back));
    while (h.bytes > h.budget && !h.undo.empty() && &h.undo != &to) dropStep(h, h.undo, true);

    bench.viewPlaced = false;
    bench.platform.requestRepaint();
    drawAndPresentStatistics(bench);
    drawAndPresentPanel(bench);
    std::string text = verb;
    // Relies on the verb starting with a lowercase ASCII letter: "undo" and a step named "open"
    // give "Undo: open".
    text[0] = char(text[0] - 'a' + 'A');
    showNotice(bench, text + ": " + step.name);
    return true;
}

}  // namespace

ButtonStates buttonStates(const ButtonTable& table) {
    ButtonStates s{};
    for (int i = 0; i < kButtonCount; ++i) s[size_t(i)] = table.buttons[i].state;
    return s;
}

bool changesMesh(uint16_t id) {
    switch (id) {
    case kTexMapping:
    case kDoDisplacement:
    case kDoTriangulation:
    case kCurrentObject:
    case kBezierSurface:
    case kRemoveUnusedVertices:
    case kLongPipe:
    case kRemoveRedundantVertices:
    case kRemoveInsideFaces:
    case kSmoothInsideEdges:
    case kClipFaces:
    case kCropFront:
    case kTessellateInsideVertices:
    case kRemoveInsideVertexFaces:
    case kRemoveDeadFaces:
    case kRemoveCracks:
        return true;
    default:
        return false;
    }
}

size_t defaultUndoBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot determine.
    if (pages <= 0 || pageSize <= 0) return size_t(64) << 20;
    // Dividing before multiplying keeps the product small: 4194304 pages of 4096 bytes give
    // 1048576 * 4096, or 4 GiB.
    return size_t(pages) / 4 * size_t(pageSize);
}

void beginMeshStep(Workbench& bench, const char* name, bool keepObject) {
    UndoHistory& h = bench.undo;
    // A nested begin only raises the depth; its name and keepObject are ignored in favour of the
    // outermost ones.
    if (h.depth++ > 0) return;
    h.pendingName = name;
    h.pendingButton = -1;
    h.pending = copyState(bench, keepObject);
    h.pendingNotKept = !h.pending;
}

void beginCommandStep(Workbench& bench, uint16_t id) {
    // Read before beginMeshStep raises the depth. A nested command must not alter the snapshot or
    // button index of the step around it.
    const bool outermost = bench.undo.depth == 0;
    const int index = buttonIndex(bench.buttons, id);
    beginMeshStep(bench, index >= 0 ? trimmedLabel(bench.buttons.buttons[index].label).c_str() : "command");
    if (!outermost || index < 0 || !bench.undo.pending) return;
    // The state before the button's advance, which the step puts back too.
    bench.undo.pendingButton = index;
    const PanelButton& b = bench.buttons.buttons[index];
    uint8_t& state = bench.undo.pending->states[size_t(index)];
    // Reverses an advance that wraps round: with three states, 2 goes back to 1 and 0 goes back to
    // 2.
    state = b.state == 0 ? uint8_t(b.stateCount - 1) : uint8_t(b.state - 1);
}

void endMeshStep(Workbench& bench) {
    UndoHistory& h = bench.undo;
    // An end without a begin does nothing, and the depth never drops below zero. Inner ends return
    // here, leaving the work to the outermost one.
    if (h.depth == 0 || --h.depth > 0) return;
    if (h.pendingNotKept) {
        h.pendingNotKept = false;
        // Redo states follow from the state before this change, so they are dropped even though no
        // step is stored. This path has no snapshot to compare with, so it runs whether or not
        // anything changed.
        clearRedo(h);
        bench.viewPlaced = false;
        showNotice(bench, kStepNotKept);
        return;
    }
    if (!h.pending) return;
    MeshSnapshot before = std::move(*h.pending);
    h.pending.reset();
    // Returning here keeps the redo list, so a command without effect does not cost the user the
    // steps ahead.
    if (unchanged(before, bench, h.pendingButton)) return;

    UndoStep step;
    const ButtonStates now = buttonStates(bench.buttons);
    for (size_t i = 0; i < size_t(kButtonCount); ++i) step.restores[i] = before.states[i] != now[i];
    // Toggling these makes no step, so their states may have moved on since this one was recorded.
    // Restoring them regardless keeps them in line with the marks held in the mesh that comes
    // back.
    for (uint16_t id : kAnalysisButtons) {
        const int index = buttonIndex(bench.buttons, id);
        if (index >= 0) step.restores[size_t(index)] = true;
    }
    step.name = h.pendingName;
    step.state = std::move(before);
    // Redo goes first because its bytes count in the same total; freeing them may spare undo steps
    // that makeRoom would otherwise drop. makeRoom leaves at most 63 steps, so the push below
    // reaches 64 at most.
    clearRedo(h);
    makeRoom(h, step.state.bytes);
    h.bytes += step.state.bytes;
    h.undo.push_back(std::move(step));
    bench.viewPlaced = false;
}

bool undoLastStep(Workbench& bench) { return moveStep(bench, bench.undo.undo, bench.undo.redo, "undo"); }

bool redoLastStep(Workbench& bench) { return moveStep(bench, bench.undo.redo, bench.undo.undo, "redo"); }

}  // namespace vx

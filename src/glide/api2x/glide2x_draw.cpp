// Points, lines, triangles and polygons. The anti-aliased forms draw as the
// plain ones: their edge flags ask for blending the board did in hardware.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"

using namespace vexa;

namespace {

// Shared by the four triangle exports, which differ only in the name they hand to the guard.
// Without a device nothing is drawn.
void Triangle(const char* exportName, const GrVertex* a, const GrVertex* b, const GrVertex* c) {
  Glide2xWithDevice(exportName, [&](GlideDevice& device) { device.DrawTriangle(a, b, c); });
}

// count is the number of indices, not the length of the vertex array, which the call never learns:
// count 3 with indices 4, 0, 2 makes a polygon of vertices[4], vertices[0] and vertices[2], in
// that order.
void IndexedPolygon(const char* exportName, FxI32 count, const FxI32* indices, const GrVertex* vertices) {
  Glide2xWithDevice(exportName, [&](GlideDevice& device) {
    // The cast changes only the signedness, so the game's indices are passed in place. They must
    // not be negative: -1 would arrive as 4294967295.
    device.DrawVertexArrayIndexed(glide3x::GR_POLYGON, count, vertices, reinterpret_cast<const uint32_t*>(indices),
                                  0);
  });
}

// The corners are the array itself, vertices[0] to vertices[count - 1], one behind another, so no
// index list is needed.
void PolygonList(const char* exportName, FxI32 count, const GrVertex* vertices) {
  Glide2xWithDevice(exportName, [&](GlideDevice& device) {
    device.DrawVertexArrayContiguous(glide3x::GR_POLYGON, count, vertices, 0);
  });
}

}  // namespace

GLIDE2X_ENTRY void grDrawPoint(const GrVertex* v) {
  Glide2xWithDevice("grDrawPoint", [&](GlideDevice& device) { device.DrawPoint(v); });
}

GLIDE2X_ENTRY void grAADrawPoint(const GrVertex* v) {
  Glide2xWithDevice("grAADrawPoint", [&](GlideDevice& device) { device.DrawPoint(v); });
}

GLIDE2X_ENTRY void grDrawLine(const GrVertex* a, const GrVertex* b) {
  Glide2xWithDevice("grDrawLine", [&](GlideDevice& device) { device.DrawLine(a, b); });
}

GLIDE2X_ENTRY void grAADrawLine(const GrVertex* a, const GrVertex* b) {
  Glide2xWithDevice("grAADrawLine", [&](GlideDevice& device) { device.DrawLine(a, b); });
}

GLIDE2X_ENTRY void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
  Triangle("grDrawTriangle", a, b, c);
}

// No clipping happens at this level: the call takes the same path as grDrawTriangle and leaves
// whatever lies outside the window to the device.
GLIDE2X_ENTRY void guDrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
  Triangle("guDrawTriangleWithClip", a, b, c);
}

GLIDE2X_ENTRY void guAADrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
  Triangle("guAADrawTriangleWithClip", a, b, c);
}

// The three flags stay in the parameter list, unread, because games pass them and the argument
// list is part of the binary interface.
GLIDE2X_ENTRY void grAADrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c, FxBool, FxBool, FxBool) {
  Triangle("grAADrawTriangle", a, b, c);
}

GLIDE2X_ENTRY void grDrawPolygon(FxI32 count, const FxI32* indices, const GrVertex* vertices) {
  IndexedPolygon("grDrawPolygon", count, indices, vertices);
}

// Planarity is not made use of: the path is that of grDrawPolygon.
GLIDE2X_ENTRY void grDrawPlanarPolygon(FxI32 count, const FxI32* indices, const GrVertex* vertices) {
  IndexedPolygon("grDrawPlanarPolygon", count, indices, vertices);
}

GLIDE2X_ENTRY void grAADrawPolygon(FxI32 count, const FxI32* indices, const GrVertex* vertices) {
  IndexedPolygon("grAADrawPolygon", count, indices, vertices);
}

GLIDE2X_ENTRY void grDrawPolygonVertexList(FxI32 count, const GrVertex* vertices) {
  PolygonList("grDrawPolygonVertexList", count, vertices);
}

GLIDE2X_ENTRY void grDrawPlanarPolygonVertexList(FxI32 count, const GrVertex* vertices) {
  PolygonList("grDrawPlanarPolygonVertexList", count, vertices);
}

GLIDE2X_ENTRY void grAADrawPolygonVertexList(FxI32 count, const GrVertex* vertices) {
  PolygonList("grAADrawPolygonVertexList", count, vertices);
}

GLIDE2X_ENTRY void guDrawPolygonVertexListWithClip(FxI32 count, const GrVertex* vertices) {
  PolygonList("guDrawPolygonVertexListWithClip", count, vertices);
}

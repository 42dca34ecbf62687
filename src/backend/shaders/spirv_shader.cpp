/*
 * Turns a SPIR-V module into what a pipeline needs to know about it: stage, execution modes, stage
 * inputs and outputs, push data, specialization mask and binding layout. The stage is found first
 * because many later decisions read it, then the module is walked once in order. Decorations are
 * stored as they pass and looked up when their variables arrive, which works because SPIR-V places
 * annotations ahead of variables. An input or output variable is unwrapped to its interface type
 * and then split into records by location. Descriptor bindings come from the create info, not from
 * the module, and are added last.
 */
#include "backend/shaders/spirv_shader.h"

#include "backend/shaders/shader_log.h"
#include "backend/shaders/spirv_walk.h"
#include "util/error.h"

namespace vexa {

namespace {

// More locations than the 8-bit location byte can count, or components than
// its count holds, are no interface Vulkan can link.
constexpr uint32_t MaxIoArrayLength = 256;

// Built-ins whose array forms one record with several components; any other array takes one
// location per element. addIoVariable chooses between the two with this.
bool isArrayedBuiltIn(int32_t builtIn) {
  return builtIn == 3 || builtIn == 4 || builtIn == 11 || builtIn == 12 || builtIn == 20;
}

// Runs ahead of the full parse because capabilities precede the entry point in a module, yet what
// they mean depends on the stage. With several entry points the first one decides.
uint32_t findStage(const VexaSpirvCodeBuffer& code) {
  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    if (op.opcode() == SpvOpEntryPoint) {
      uint32_t model = op.operand(1);
      // Models 0 to 5 map to one bit each: model 4 gives 0x10, model 5 gives 0x20.
      if (model > 5)
        throw VexaError("Invalid execution model: " + std::to_string(model));
      return 1u << model;
    }
    at = op.end();
  }
  throw VexaError("No OpEntryPoint found in SPIR-V shader");
}

}  // namespace

VexaSpirvShader::VexaSpirvShader(const VexaShaderCreateInfo& info, VexaSpirvCodeBuffer code)
    : m_createInfo(info), m_code(std::move(code)) {
  uint32_t shaderStage = findStage(m_code);
  // The layout needs the stage, and m_meta.stage must be set before parseModule, which reads it
  // through stage().
  m_layout = VexaBindingLayout(shaderStage);
  m_meta.stage = shaderStage;
  m_meta.flatInputMask = info.flatInputMask;
  m_meta.rasterStream = info.rasterStream;
  m_meta.controlPointCount = info.controlPointCount;
  // The stored copy drops its pointer to the caller's array, so nothing after construction can
  // reach through it; the loop below reads info instead.
  m_createInfo.bindings = nullptr;

  parseModule();

  if (info.samplerHeapKey.stage & shaderStage)
    m_layout.addSamplerHeapEntry({uint8_t(shaderStage), info.samplerHeapKey.set, info.samplerHeapKey.binding});
  if (info.specDataKey.stage & shaderStage)
    m_layout.addSpecDataEntry({uint8_t(shaderStage), info.specDataKey.set, info.specDataKey.binding});

  // parseModule may have put a source file name into m_name. A debug name replaces it, and the
  // unique id is the last resort, so the name is never empty.
  if (!info.debugName.empty())
    m_name = info.debugName;
  else if (m_name.empty())
    m_name = std::to_string(uniqueId());

  // After the name, which a refused binding's error carries.
  for (uint32_t i = 0; i < info.bindingCount; i++)
    addBinding(info.bindings[i]);
}

void VexaSpirvShader::addBinding(const VexaBindingDesc& desc) {
  // The record keeps eight bits: 256 descriptors would become none, 300
  // a layout smaller than the array the shader indexes.
  if (desc.arraySize > 255)
    throw VexaError(m_name + ": Binding " + std::to_string(desc.binding) + " of set " + std::to_string(desc.set) +
                    " declares " + std::to_string(desc.arraySize) + " descriptors, more than 255");

  VexaShaderBinding binding;
  binding.descriptorType = uint8_t(desc.descriptorType);
  // The highest bit findStage returns is 0x20, so the mask fits eight bits.
  binding.stages = uint8_t(stage());
  binding.resourceIndex = uint16_t(desc.resourceIndex);
  binding.viewType = uint8_t(desc.viewType);
  binding.access = uint8_t(desc.access);
  binding.accessInfo = desc.accessInfo;
  binding.flags = desc.flags;
  binding.set = uint8_t(desc.set);
  binding.binding = uint16_t(desc.binding);
  binding.arraySize = uint8_t(desc.arraySize);
  binding.pushOffset = uint16_t(desc.pushOffset);
  m_layout.addBindings(1, &binding);
}

VexaSpirvShader::~VexaSpirvShader() = default;

// Adding 1 moves the -1 of a whole-id decoration to 0, so it cannot clash with a member: id 7 has
// the key 7 << 32, its member 2 has 7 << 32 | 3. An undecorated target yields the shared empty
// record, so callers need no null check.
const VexaSpirvDecorations& VexaSpirvShader::getDecorations(uint32_t id, int32_t member) const {
  static const VexaSpirvDecorations None;
  auto entry = m_decorations.find((uint64_t(id) << 32) | uint32_t(member + 1));
  return entry == m_decorations.end() ? None : entry->second;
}

// Decorations of one target gather in one record, created by the first of them; if a kind is
// repeated, the later literal wins.
void VexaSpirvShader::recordDecoration(uint32_t id, int32_t member, uint32_t kind, uint32_t literal) {
  VexaSpirvDecorations& record = m_decorations[(uint64_t(id) << 32) | uint32_t(member + 1)];
  record.member = member;
  switch (kind) {
    case SpvDecorationLocation: record.location = literal; break;
    case SpvDecorationIndex: record.index = literal; break;
    case SpvDecorationComponent: record.component = literal; break;
    case SpvDecorationDescriptorSet: record.set = literal; break;
    case SpvDecorationBinding: record.binding = literal; break;
    case SpvDecorationStream: record.stream = literal; break;
    case SpvDecorationXfbBuffer: record.xfbBuffer = literal; break;
    case SpvDecorationXfbStride: record.xfbStride = literal; break;
    case SpvDecorationBuiltIn: record.builtIn = literal; break;
    case SpvDecorationPatch: record.patch = true; break;
    // Spec ids go into the mask of the whole module; id 35 sets bit 3.
    case SpvDecorationSpecId: m_meta.specIdMask |= 1u << (literal % 32u); break;
    default: break;
  }
}

void VexaSpirvShader::parseModule() {
  // Built before the walk, so that any instruction can be followed to its types and constants.
  const SpirvIdMap ids(m_code);
  uint32_t specDataVariable = 0;

  for (uint32_t at = firstSpirvOp(m_code); at < m_code.wordCount();) {
    SpirvOp op = readSpirvOp(m_code, at);
    at = op.end();

    switch (op.opcode()) {
      case SpvOpSource: {
        // The file operand is optional; without it the instruction has fewer than four words.
        if (op.count < 4u)
          break;
        const uint32_t* file = ids.find(op.operand(3));
        if (!file)
          break;
        // The text of an OpString starts after its result id, at operand 2. Appending means that
        // the names of several sources run together.
        m_name += readSpirvString(readSpirvOp(m_code, *file), 2u);
        break;
      }

      case SpvOpExecutionMode:
        switch (op.operand(2)) {
          case SpvExecutionModePointMode: m_meta.flags.set(VexaShaderFlag::PointMode); break;
          case SpvExecutionModeXfb: m_meta.flags.set(VexaShaderFlag::StreamOutput); break;
          case SpvExecutionModeInputPoints: m_meta.inputPrimitive = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
          case SpvExecutionModeInputLines: m_meta.inputPrimitive = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
          case SpvExecutionModeInputLinesAdjacency:
            m_meta.inputPrimitive = VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY;
            break;
          // The same mode names what a geometry shader receives but what tessellation produces, so
          // the stage picks the field.
          case SpvExecutionModeTriangles:
            if (stage() == VexaStageGeometry)
              m_meta.inputPrimitive = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
            else if (stage() == VexaStageTessControl || stage() == VexaStageTessEval)
              m_meta.outputPrimitive = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
            break;
          case SpvExecutionModeInputTrianglesAdjacency:
            m_meta.inputPrimitive = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY;
            break;
          // Strips and tessellated quads are recorded as the list topology of the primitives they
          // break down into.
          case SpvExecutionModeQuads:
          case SpvExecutionModeOutputTriangleStrip:
            m_meta.outputPrimitive = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
            break;
          case SpvExecutionModeIsolines:
          case SpvExecutionModeOutputLineStrip: m_meta.outputPrimitive = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
          case SpvExecutionModeOutputPoints: m_meta.outputPrimitive = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
          case SpvExecutionModeStencilRefReplacingEXT: m_meta.flags.set(VexaShaderFlag::WritesStencilRef); break;
          default: break;
        }
        break;

      case SpvOpCapability:
        switch (op.operand(1)) {
          case SpvCapabilitySampleRateShading: m_meta.flags.set(VexaShaderFlag::SampleShading); break;
          case SpvCapabilitySparseResidency: m_meta.flags.set(VexaShaderFlag::UsesSparseFeedback); break;
          // A fragment shader needs this capability to read the layer, so there it says nothing
          // about writing one.
          case SpvCapabilityShaderLayer:
            if (stage() != VexaStageFragment)
              m_meta.flags.set(VexaShaderFlag::WritesLayer);
            break;
          case SpvCapabilityShaderViewportIndex:
            if (stage() != VexaStageFragment)
              m_meta.flags.set(VexaShaderFlag::WritesViewportIndex);
            break;
          case SpvCapabilityFragmentFullyCoveredEXT: m_meta.flags.set(VexaShaderFlag::ReadsFullCoverage); break;
          default: break;
        }
        break;

      case SpvOpDecorate:
        // A decoration without a literal passes 0 here, as operand() returns that past the
        // instruction's end.
        recordDecoration(op.operand(1), -1, op.operand(2), op.operand(3));
        break;

      case SpvOpMemberDecorate:
        recordDecoration(op.operand(1), int32_t(op.operand(2)), op.operand(3), op.operand(4));
        break;

      case SpvOpVariable: {
        uint32_t variable = op.operand(2);
        uint32_t storageClass = op.operand(3);
        // A variable's result type is a pointer, and operand 3 of that pointer type is the type
        // behind it. Both lookups throw for an undeclared id.
        SpirvOp pointer = ids.get(m_code, op.operand(1));
        SpirvOp pointee = ids.get(m_code, pointer.operand(3));

        if (storageClass == SpvStorageClassInput || storageClass == SpvStorageClassOutput) {
          registerIoVariable(ids, variable, storageClass, pointee.operand(1));
        } else if (storageClass == SpvStorageClassUniform) {
          // Remembers the buffer at the specialization-data key so that access chains, which come
          // later inside functions, can be matched to it. A missing set or binding decoration is
          // an empty optional and equals no key.
          const VexaSpirvDecorations& record = getDecorations(variable, -1);
          const VexaBindingKey& key = m_createInfo.specDataKey;
          if ((key.stage & stage()) && record.set == key.set && record.binding == key.binding)
            specDataVariable = variable;
        } else if (storageClass == SpvStorageClassPushConstant) {
          // Push data joins the layout only when the module declares a push constant variable; a
          // block of size 0 is left out.
          m_pushBlockTypeId = pointee.operand(1);
          if (m_createInfo.sharedPushData.size) {
            VexaPushDataBlock block = m_createInfo.sharedPushData;
            // A graphics shader declares the shared block for all five graphics stages, not just
            // its own, so the shaders of one pipeline agree on it.
            block.stages = (stage() & 0x1fu) ? 0x1fu : VexaStageCompute;
            m_layout.addPushData(block);
          }
          if (m_createInfo.localPushData.size) {
            VexaPushDataBlock block = m_createInfo.localPushData;
            block.stages = uint16_t(stage());
            m_layout.addPushData(block);
          }
        }
        break;
      }

      case SpvOpAccessChain:
      case SpvOpInBoundsAccessChain: {
        // Operand 3 is the base of the chain and operand 4 its first index, which selects the
        // buffer's member. A specDataVariable of 0 means that no such buffer has been seen.
        if (!specDataVariable || op.operand(3) != specDataVariable)
          break;
        SpirvOp index = ids.get(m_code, op.operand(4));
        // A constant index of 5 sets bit 5, so the mask collects members read from the buffer as
        // well as decorated spec ids.
        if (index.opcode() == SpvOpConstant)
          m_meta.specIdMask |= 1u << (index.operand(3) % 32u);
        else
          logShaderError("VEXA: Expected constant index into specialization-data buffer");
        break;
      }

      default:
        break;
    }
  }
}

// Peels a variable down to what a single vertex or patch sees, then passes on either the variable
// or each member of its block.
void VexaSpirvShader::registerIoVariable(const SpirvIdMap& ids, uint32_t variable, uint32_t storageClass,
                                         uint32_t pointee) {
  uint32_t type = pointee;
  SpirvOp typeOp = ids.get(m_code, type);

  bool tessellationOrGeometry =
      stage() == VexaStageTessControl || stage() == VexaStageTessEval || stage() == VexaStageGeometry;
  bool perVertexInput = storageClass == SpvStorageClassInput && tessellationOrGeometry;
  bool perVertexOutput = storageClass == SpvStorageClassOutput && stage() == VexaStageTessControl;
  // The outer array of per-vertex data counts vertices, not locations: a geometry shader's vec4[3]
  // input over three vertices must be registered as one vec4. Patch variables have no such
  // dimension, so their array is kept and takes locations.
  if (typeOp.opcode() == SpvOpTypeArray && !getDecorations(variable, -1).patch && (perVertexInput || perVertexOutput)) {
    type = typeOp.operand(2);
    typeOp = ids.get(m_code, type);
  }

  if (typeOp.opcode() == SpvOpTypeStruct) {
    // Member types start at operand 2, so a struct of three members has a count of 5 and the loop
    // runs for 0, 1 and 2. Member decorations are recorded under the struct's id, hence the lookup
    // by type.
    for (uint32_t member = 0; member + 2u < typeOp.count; member++)
      addIoVariable(ids, getDecorations(type, int32_t(member)), typeOp.operand(member + 2u), storageClass);
  } else {
    addIoVariable(ids, getDecorations(variable, -1), type, storageClass);
  }
}

// The per-vertex array is already gone, so an array seen here belongs to the variable itself.
// Apart from the arrayed built-ins, the type or its element must be a scalar or vector; otherwise
// componentsOf throws and construction fails.
void VexaSpirvShader::addIoVariable(const SpirvIdMap& ids, const VexaSpirvDecorations& decorations, uint32_t type,
                                    uint32_t storageClass) {
  bool isOutput = storageClass == SpvStorageClassOutput;
  if (isOutput && stage() == VexaStageGeometry) {
    if (int32_t(decorations.stream.value_or(0)) != m_createInfo.rasterStream)
      return;
    if (decorations.xfbBuffer && decorations.xfbStride) {
      // The number comes from the module, so it is checked before it indexes the strides.
      if (*decorations.xfbBuffer > 3u)
        throw VexaError("Invalid transform feedback buffer: " + std::to_string(*decorations.xfbBuffer));
      m_meta.streamOutStrides[*decorations.xfbBuffer] = *decorations.xfbStride;
    }
  }

  int32_t builtIn = decorations.builtIn ? int32_t(*decorations.builtIn) : VexaNoBuiltIn;
  if (isOutput && builtIn == 0)
    m_meta.flags.set(VexaShaderFlag::WritesPosition);
  if (isOutput && builtIn == 20)
    m_meta.flags.set(VexaShaderFlag::WritesSampleMask);

  // The index decoration shares the byte with the location, from bit 5 upward: location 0 with
  // index 1 is stored as 32. Without a Location the value is 0, and var.builtIn tells a built-in
  // from a user variable at location 0.
  uint8_t location = uint8_t(decorations.location.value_or(0) | (decorations.index ? *decorations.index * 32u : 0u));
  uint8_t component = uint8_t(decorations.component.value_or(0));

  auto componentsOf = [&](const SpirvOp& op) -> uint32_t {
    uint32_t opcode = op.opcode();
    if (opcode >= SpvOpTypeVoid && opcode <= SpvOpTypeFloat)
      return 1u;
    if (opcode == SpvOpTypeVector)
      return op.operand(3);
    throw VexaError("Unexpected I/O type: " + std::to_string(opcode));
  };

  SpirvOp typeOp = ids.get(m_code, type);
  uint32_t componentCount = 0;
  uint32_t locationCount = 1;
  if (typeOp.opcode() == SpvOpTypeArray) {
    // An array type gives its length as the id of a constant, whose value is that constant's
    // operand 3.
    uint32_t length = ids.get(m_code, typeOp.operand(3)).operand(3);
    if (length > MaxIoArrayLength)
      throw VexaError("Unexpected I/O array length: " + std::to_string(length));
    // An arrayed built-in of type float[6] becomes one record with six components, whereas a user
    // vec4[3] at location 2 becomes three records of four components at locations 2, 3 and 4.
    if (isArrayedBuiltIn(builtIn)) {
      componentCount = length;
    } else {
      componentCount = componentsOf(ids.get(m_code, typeOp.operand(2)));
      locationCount = length;
    }
  } else {
    componentCount = componentsOf(typeOp);
  }

  VexaShaderIo& list = isOutput ? m_meta.outputs : m_meta.inputs;
  for (uint32_t k = 0; k < locationCount; k++) {
    VexaShaderIoVar var;
    var.builtIn = builtIn;
    var.location = uint8_t(location + k);
    var.component = component;
    var.componentCount = uint8_t(componentCount);
    var.isPatch = decorations.patch;
    list.add(std::move(var));
  }
}

}  // namespace vexa

# Turns the assembled monitor (INPUT, a raw binary) into a C++ source (OUTPUT).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
  "#include \"monitor_rom.h\"\n"
  "namespace vboard {\n"
  "namespace { const uint8_t kRom[] = {${bytes}}; }\n"
  "std::span<const uint8_t> monitor_rom() { return kRom; }\n"
  "}\n")

# Writes a C++ source holding the icon's PNG files as byte arrays, at build
# time: cmake -DINPUTS=a.png|b.png -DOUTPUT=... -P embed_icons.cmake
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(entries "")
set(index 0)
foreach(input IN LISTS inputs)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char png_${index}[] = {${bytes}};\n")
  string(APPEND entries "    {png_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from icons/hicolor; do not edit.\n"
  "#include \"system/app_icon.hpp\"\n"
  "namespace quillora::system {\n"
  "namespace {\n${arrays}}  // namespace\n"
  "const std::vector<std::span<const unsigned char>>& app_icon_pngs() {\n"
  "  static const std::vector<std::span<const unsigned char>> pngs = {\n${entries}  };\n"
  "  return pngs;\n"
  "}\n"
  "}  // namespace quillora::system\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

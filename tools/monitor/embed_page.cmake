# Writes OUTPUT, a C++ source holding the page's files (FILES, names inside
# PAGE_DIR) as byte arrays, so that the monitor serves them from memory.
# Run as: cmake -DPAGE_DIR=... -DOUTPUT=... -DFILES="a;b" -P embed_page.cmake
set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml")

set(arrays "")
set(entries "")
set(index 0)
foreach(name ${FILES})
  get_filename_component(extension ${name} LAST_EXT)
  string(SUBSTRING ${extension} 1 -1 extension)
  if(NOT DEFINED types_${extension})
    message(FATAL_ERROR "page file ${name}: no content type for .${extension}")
  endif()
  file(READ ${PAGE_DIR}/${name} bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"/${name}\", \"${types_${extension}}\", file${index}, sizeof file${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new
  "// Made by embed_page.cmake from tools/monitor/page: edit those files instead.\n"
  "#include \"page_files.h\"\n\nnamespace {\n${arrays}}  // namespace\n\n"
  "const PageFile PageFiles[] = {\n${entries}};\nconst size_t PageFileCount = ${index};\n")
# Unchanged content keeps its time stamp, so nothing is rebuilt for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)

# Writes silent mode's catalogue table from the "console" context of the
# Qt Linguist catalogues, so that the lines are translated in one place.
# cmake -DOUTPUT=table.inc -DTS_FILES="a_es.ts;b_de.ts" -P console_catalogue.cmake
# The language is the catalogue's own language="..." attribute.

# The entities' own ";" stands as @SEMICOLON@ here (see below).
function(decode_xml_text text result)
  string(REPLACE "&quot@SEMICOLON@" "\"" text "${text}")
  string(REPLACE "&apos@SEMICOLON@" "'" text "${text}")
  string(REPLACE "&lt@SEMICOLON@" "<" text "${text}")
  string(REPLACE "&gt@SEMICOLON@" ">" text "${text}")
  string(REPLACE "&amp@SEMICOLON@" "&" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

function(cxx_literal text result)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${result} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(table "// Made by cmake/console_catalogue.cmake from the .ts files; do not edit.\n")
string(APPEND table "constexpr TCatalogueEntry kCatalogue[] = {\n")
foreach(ts IN LISTS TS_FILES)
  file(READ "${ts}" content)
  # CMake lists split at ";": keep it out of the way while matching.
  string(REPLACE ";" "@SEMICOLON@" content "${content}")
  string(REGEX MATCH "<TS [^>]*language=\"([a-z]+)" found "${content}")
  set(language "${CMAKE_MATCH_1}")
  if(language STREQUAL "")
    message(FATAL_ERROR "${ts}: no language attribute")
  endif()
  string(REGEX MATCH "<name>console</name>.*" console "${content}")
  string(REGEX REPLACE "</context>.*" "" console "${console}")
  string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation>[^<]*</translation>" messages "${console}")
  foreach(message IN LISTS messages)
    string(REGEX MATCH "<source>([^<]*)</source>[ \t\r\n]*<translation>([^<]*)</translation>" parts "${message}")
    decode_xml_text("${CMAKE_MATCH_1}" source)
    decode_xml_text("${CMAKE_MATCH_2}" translation)
    if(translation STREQUAL "")
      continue()  # untranslated: the English line stands
    endif()
    cxx_literal("${source}" source)
    cxx_literal("${translation}" translation)
    string(APPEND table "    {\"${language}\", ${source}, ${translation}},\n")
  endforeach()
endforeach()
string(APPEND table "};\n")
string(REPLACE "@SEMICOLON@" ";" table "${table}")
file(WRITE "${OUTPUT}.new" "${table}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

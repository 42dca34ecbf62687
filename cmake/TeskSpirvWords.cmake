# Writes a SPIR-V binary (INPUT) as a list of 32-bit hex words (OUTPUT) for
# an initializer list; the module is little-endian.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
set(words "")
set(at 0)
while(at LESS length)
  string(SUBSTRING "${hex}" ${at} 8 word)
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," word "${word}")
  string(APPEND words "${word}\n")
  math(EXPR at "${at} + 8")
endwhile()
file(WRITE ${OUTPUT} "${words}")

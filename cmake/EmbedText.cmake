# Writes INPUT into OUTPUT as a C++ constant named NAME: a raw string, or with
# BYTES set a character array of every byte (line ends kept exactly) ending
# in a zero byte.
if(BYTES)
  file(READ ${INPUT} content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," content "${content}")
  file(WRITE ${OUTPUT} "const char ${NAME}[] = {${content}'\\0'};\n")
else()
  file(READ ${INPUT} content)
  file(WRITE ${OUTPUT} "const char ${NAME}[] = R\"LorixXml(${content})LorixXml\";\n")
endif()

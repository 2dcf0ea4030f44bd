# Writes INPUT into OUTPUT as a C++ raw string constant named NAME.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "const char ${NAME}[] = R\"LorixXml(${content})LorixXml\";\n")

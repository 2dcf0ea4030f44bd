// Wrapper class for the features of one camera, written by LorixClassGenerator.
#include "### HEADER_FILE_NAME ###"

// The names the class declares are kept free of the macros of headers included before this one.
### PUSH_MACROS ###

### METHOD_IMPLEMENTATIONS ###

### POP_MACROS ###

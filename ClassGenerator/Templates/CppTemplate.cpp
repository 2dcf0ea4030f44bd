// Wrapper class for the features of one camera, written by LorixClassGenerator.
#include "### HEADER_FILE_NAME ###"

### METHOD_IMPLEMENTATIONS ###

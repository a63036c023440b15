# Writes OUT: a translation unit defining embedded::NAME as the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUT} "#include <string_view>\nnamespace embedded {\nstatic const char data_[] = {${body} 0};\nextern const std::string_view ${NAME}(data_, ${size});\n}\n")

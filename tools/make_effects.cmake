# cmake -DSOURCE=<effect source> -DOUTPUT_DIR=<folder> -P make_effects.cmake
# Writes zrv_2a.fxo and zrv_2b.fxo from the one source: the line "//@variant" becomes "#define PS_2A 1"
# or "#define PS_2B 1". Each file is written beside and renamed, so a reader never sees half of one.
file(READ ${SOURCE} text)
foreach(variant 2a 2b)
  string(TOUPPER ${variant} upper)
  string(REPLACE "//@variant" "#define PS_${upper} 1" result "${text}")
  file(WRITE ${OUTPUT_DIR}/zrv_${variant}.fxo.part "${result}")
  file(RENAME ${OUTPUT_DIR}/zrv_${variant}.fxo.part ${OUTPUT_DIR}/zrv_${variant}.fxo)
endforeach()

# Writes OUT: IN with the bridge's default chat origin replaced by the configured one.
file(READ ${IN} text)
string(REPLACE "\"https://desktop.korvel.example\"" "\"${ORIGIN}\"" text "${text}")
file(WRITE ${OUT} "${text}")

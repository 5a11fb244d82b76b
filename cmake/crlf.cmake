# Copies the text file IN to OUT with CRLF line endings, whatever endings IN has, for readers on
# Windows whose Notepad shows a text with bare LFs as one line.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

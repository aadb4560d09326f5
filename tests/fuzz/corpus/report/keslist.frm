# The complete listing of the tape catalogue: one line per tape, in the order the
# catalogue is in (title order, or the custom order when it was asked for).
# Fits 80 columns (6 blanks of margin and 66 of columns) and a 66-line page.
title: S P O O L   C H R O N I C L E;Complete Listing of Tapes
page width: 80
lines per page: 60
left margin: 6
right margin: 8
double spacing: no
summary only: no

column
  contents: TNUM
  heading: Tape;No.
  width: 4
  decimals: 0
  total: no

column
  contents: TITLE
  heading: Title
  width: 30

column
  contents: STAR
  heading: Artist
  width: 30

title: Tapes by Artist;SpoolChronicle
page width: 80
lines per page: 20
left margin: 4
group: STAR
group heading: Artist
subgroup: LEFT(TITLE, 1)
column
  contents: TNUM
  heading: Tape;No.
  width: 4
  total: yes
column
  contents: IIF(TNUM > 2, UPPER(TITLE), SUBSTR(TITLE, 2, 5) + STR(TNUM, 6, 2))
  heading: Title
  width: 12

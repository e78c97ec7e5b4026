A_FIRST = 'a-first'
import circ_b
A_LAST = 'a-last:' + circ_b.B

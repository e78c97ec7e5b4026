import circ_a
B = 'b saw ' + circ_a.A_FIRST + ' ' + str(hasattr(circ_a, 'A_LAST'))

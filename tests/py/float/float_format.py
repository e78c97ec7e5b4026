# Float formatting through % and format(): fixed, exponent and general forms at many
# precisions, widths and signs; at most nine significant digits, long requests kept in bounds.
vals = [0.0, -0.0, 1.0, 0.1, -0.5, 2.5, 1.5e-5, 123456.789, 3.4028234e38, 1.1754944e-38,
        1e16, 0.999999, 9.9999999, 65504.0, -1234.5678, 7e-10, 1 / 3, float("inf"), float("nan")]
specs = ["%.3f", "%f", "%e", "%g", "%G", "%.0f", "%.1e", "%.10g", "%.12f", "%.20e", "%.60f",
         "%10.4f|", "%-12.3e|", "%+g", "% .2f", "%012.3f", "%.0e", "%.2g"]
for v in vals:
    print(" ".join(s % v for s in specs))
for v in vals:
    print("{:.90e}|{:.3}|{:>12}|{:.2%}|{:^11.2f}|{:*<10g}|{:=+12.3e}|{:.40f}".format(v, v, v, v, v, v, v, v))
print("%.3f" % 1e10, "%.2f" % 4294967296.0, "%.1f" % 1e20, "%f" % -1e30)

# Bar chart of the reading speeds: gnuplot -e "data='chart.dat'; out='results.png'" chart.gp
set terminal pngcairo size 1100,560 font "sans,11"
set output out
set title "Filling a vector of rows of strings (MB/s, log scale, higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set ylabel "MB/s"
set logscale y
set yrange [10:*]
set grid ytics
set key top left
set xtics nomirror
plot for [i=2:8] data using i:xtic(1) title columnheader(i)

# Front right midrange on output 4, 90 samples away, 3 dB quieter than the left one and with a dip
# where the left one has none: the left/right match has a level and an EQ difference to correct.
semantic_id=MT-R
label=Midrange right
delay_samples=90
gain_db=-7
polarity_inverted=0
biquad=peaking,700,1.2,-2

# Front left midrange on output 3, 110 samples away, with a presence peak.
semantic_id=MT-L
label=Midrange left
delay_samples=110
gain_db=-4
polarity_inverted=0
biquad=peaking,1200,1.2,3

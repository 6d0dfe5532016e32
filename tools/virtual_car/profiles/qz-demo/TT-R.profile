# Front right woofer on output 6, 100 samples away.
semantic_id=TT-R
label=Woofer right
delay_samples=100
gain_db=-3
polarity_inverted=0
biquad=peaking,160,1.5,3

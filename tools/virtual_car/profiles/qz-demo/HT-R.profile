# Front right tweeter on output 2, 80 samples away.
semantic_id=HT-R
label=Tweeter right
delay_samples=80
gain_db=-6
polarity_inverted=0
biquad=peaking,6000,1.4,2
